#pragma once

#include <string>

typedef struct sd_bus sd_bus;

namespace kestrane {

// A started client connection (sd-bus) to the bus at `address` ("unix:path=…"), owned by the
// caller; null when the bus cannot be reached.
sd_bus* busClientAt(const std::string& address);

} // namespace kestrane

#pragma once

#include "engine/foundation/CommandResult.h"

#include <ostream>

namespace kestrane {

// Readable failure messages for results in this folder's tests.
inline void PrintTo(const CommandResult& result, std::ostream* out) {
    *out << "{" << result.exitCode << ", \"" << result.output << "\", started " << result.didStart << "}";
}

} // namespace kestrane

#pragma once

#include "platform/Error.h"

#include <string>

namespace kestrane {

// A move to the Trash that did not happen; the item stays where it was. `code` is the errno of
// the step that failed.
class TrashError : public Error {
public:
    TrashError(const std::string& message, int code) : Error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace kestrane

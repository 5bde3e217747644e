#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrane {

// Base of every error the suite throws; what() is the German message shown to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "what: the system's reason." for a failed call and its errno.
inline std::string systemReason(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error) + ".";
}

} // namespace kestrane

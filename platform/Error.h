#pragma once

#include <stdexcept>
#include <string>

namespace kestrane {

// Base of every error the suite throws; what() is the German message shown to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace kestrane

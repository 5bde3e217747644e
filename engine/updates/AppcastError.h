#pragma once

#include "platform/Error.h"

#include <string>

namespace kestrane {

// A feed that is no well-formed XML: the line where reading stopped and the reader's reason.
class AppcastError : public Error {
public:
    AppcastError(long long line, std::string reason)
        : Error("Feed ist kein gültiges XML (Zeile " + std::to_string(line) + "): " + reason), line_(line),
          reason_(std::move(reason)) {}

    long long line() const { return line_; }
    const std::string& reason() const { return reason_; }
    bool operator==(const AppcastError& other) const {
        return line_ == other.line_ && reason_ == other.reason_;
    }

private:
    long long line_;
    std::string reason_;
};

} // namespace kestrane

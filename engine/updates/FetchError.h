#pragma once

#include "platform/Error.h"

#include <string>

namespace kestrane {

// A fetch the fetcher itself refused or judged failed (scheme, size, status); what() is the
// complete German message.
class FetchError : public Error {
public:
    explicit FetchError(const std::string& description) : Error(description) {}
};

// A transfer that failed on the way: no connection, a time limit, TLS, a refused redirect or a
// cancelled fetch. Carries curl's code beside the German message.
class TransportError : public Error {
public:
    TransportError(int code, const std::string& description) : Error(description), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace kestrane

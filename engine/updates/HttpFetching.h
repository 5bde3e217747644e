#pragma once

#include <stop_token>
#include <string>

namespace kestrane {

// Fetches the body of an http or https address. Safe to call from several threads at once.
class HttpFetching {
public:
    virtual ~HttpFetching() = default;
    // The body's bytes for a status from 200 to 299. Throws FetchError or TransportError; a stop
    // request ends the transfer with a TransportError.
    virtual std::string data(const std::string& url, std::stop_token stop = {}) const = 0;
};

} // namespace kestrane

#pragma once

#include "engine/updates/HttpFetching.h"

#include <cstddef>
#include <string>

namespace kestrane {

// The live fetcher: one libcurl transfer per fetch, http and https only (redirects too, at most
// 10), 15 s to connect, 15 s without data, 30 s for the whole resource, no cookies, no cache.
// Every request carries the user agent and "Accept-Language: en". A body larger than the cap stops
// the transfer as soon as the cap is passed, whatever the status.
class CurlFetcher : public HttpFetching {
public:
    static constexpr std::size_t largestBody = 8'000'000;

    explicit CurlFetcher(std::string userAgent);

    std::string data(const std::string& url, std::stop_token stop = {}) const override;

    // The German text of a transfer failure with curl's code.
    static std::string transportText(int code);

private:
    std::string userAgent_;
};

} // namespace kestrane

#include "engine/updates/CurlFetcher.h"
#include "engine/updates/FetchError.h"
#include "tests/support/LoopbackHttpServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane {
namespace {

using testing::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;
using namespace std::chrono_literals;

// The message of the fetch failure, or "" when the fetch succeeded.
template <typename Failure = std::exception>
std::string failureOf(const CurlFetcher& fetcher, const std::string& url, std::stop_token stop = {}) {
    // An exception that is not a Failure passes through and fails the test, so naming the type
    // checks it along with the message. Since "" means success, a failure with an empty message
    // could not be told apart.
    try {
        fetcher.data(url, stop);
    } catch (const Failure& error) {
        return error.what();
    }
    return {};
}

TEST(CurlFetcher, SendsTheDesignedHeadersAndNeverACookie) {
    // Every answer tries to set a cookie for the whole host, so the second request would carry it
    // if the fetcher kept cookies.
    LoopbackHttpServer server([](const auto&) {
        return Response{200, "feed", std::nullopt, {{"Set-Cookie", "session=1; Path=/"}}};
    });
    const CurlFetcher fetcher("Kestrane-UpdateChecker");
    EXPECT_EQ(fetcher.data(server.url("/a")), "feed");
    // A scheme in capitals is still http.
    const std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/b";
    EXPECT_EQ(fetcher.data(upper), "feed");

    const auto served = server.servedAtLeast(2);
    ASSERT_EQ(served.size(), 2u);
    for (const auto& answer : served) {
        EXPECT_EQ(answer.request.method, "GET");
        EXPECT_EQ(answer.request.headers.at("user-agent"), "Kestrane-UpdateChecker");
        EXPECT_EQ(answer.request.headers.at("accept-language"), "en");
        EXPECT_FALSE(answer.request.headers.contains("cookie"));
        EXPECT_FALSE(answer.request.headers.contains("accept-encoding"));
    }
}

TEST(CurlFetcher, RefusesOtherSchemesWithoutConnecting) {
    LoopbackHttpServer server([](const auto&) { return Response{200, "x"}; });
    const CurlFetcher fetcher("t");
    const std::string port = std::to_string(server.port());
    // The ftp address points at the listening server, so an attempt to fetch it would be counted
    // as a connection.
    for (const std::string& url : {"ftp://127.0.0.1:" + port + "/feed", std::string("file:///etc/passwd"),
                                   std::string("javascript:alert(1)"), std::string("no address")})
        EXPECT_EQ(failureOf<FetchError>(fetcher, url), "Nur http und https werden abgerufen: " + url);
    // Leaves a stray connection time to arrive; reading the count at once could miss it.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.connections(), 0u);
}

TEST(CurlFetcher, AcceptsOnlySuccessStatusesAndKeepsEmptyBodies) {
    // A 304 is no error in HTTP, but it brings no body and must not pass for an empty feed. /loop
    // redirects to itself until the redirect limit ends it with curl's code 47,
    // CURLE_TOO_MANY_REDIRECTS.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        if (request.target == "/204") return Response{204};
        if (request.target == "/empty") return Response{200};
        if (request.target == "/304") return Response{304};
        if (request.target == "/loop") return Response{302, "", std::nullopt, {{"Location", "/loop"}}};
        return Response{404, "<html>missing</html>"};
    });
    const CurlFetcher fetcher("t");
    // An empty body is a valid result, so callers cannot read "" as a failure.
    EXPECT_EQ(fetcher.data(server.url("/204")), "");
    EXPECT_EQ(fetcher.data(server.url("/empty")), "");
    EXPECT_EQ(failureOf<FetchError>(fetcher, server.url("/missing")), "HTTP 404 von 127.0.0.1");
    EXPECT_EQ(failureOf<FetchError>(fetcher, server.url("/304")), "HTTP 304 von 127.0.0.1");
    EXPECT_EQ(failureOf<TransportError>(fetcher, server.url("/loop")), "Zu viele Weiterleitungen (curl 47).");
}

TEST(CurlFetcher, FollowsRedirectsOnlyToWebAddresses) {
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        if (request.target == "/moved") return Response{301, "", std::nullopt, {{"Location", "/feed"}}};
        if (request.target == "/to-ftp")
            return Response{302, "", std::nullopt, {{"Location", "ftp://127.0.0.1/feed"}}};
        if (request.target == "/to-file")
            return Response{302, "", std::nullopt, {{"Location", "file:///etc/passwd"}}};
        return Response{200, "feed"};
    });
    const CurlFetcher fetcher("t");
    EXPECT_EQ(fetcher.data(server.url("/moved")), "feed");
    // The first address is http and passes the fetcher's own scheme check, so the refusal has to
    // come at the redirect. That is why it arrives as a TransportError from curl and not as the
    // FetchError of the test with other schemes.
    for (const char* path : {"/to-ftp", "/to-file"}) {
        try {
            fetcher.data(server.url(path));
            ADD_FAILURE() << path << " was followed";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), 1) << path; // CURLE_UNSUPPORTED_PROTOCOL
        }
    }
}

TEST(CurlFetcher, StopsABodyOverTheCapAsSoonAsItPassesIt) {
    constexpr std::size_t cap = CurlFetcher::largestBody;
    // Eight times the cap of 8,000,000 bytes, so that stopping at the cap and reading to the end
    // differ clearly in what the server sent.
    constexpr std::size_t huge = 64'000'000;
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        // The third field makes the server send a body of that many bytes. Exactly the cap is
        // still accepted; one byte more is not.
        if (request.target == "/exact") return Response{200, "", cap};
        if (request.target == "/one-more") return Response{200, "", cap + 1};
        if (request.target == "/missing-but-large") return Response{404, "", cap + 1};
        return Response{200, "", huge};
    });
    const CurlFetcher fetcher("t");
    EXPECT_EQ(fetcher.data(server.url("/exact")).size(), cap);
    const std::string tooLarge = "Antwort größer als 8000000 Bytes";
    EXPECT_EQ(failureOf<FetchError>(fetcher, server.url("/one-more")), tooLarge);
    // Size wins over status: the answer is a 404, yet the failure speaks of the cap.
    EXPECT_EQ(failureOf<FetchError>(fetcher, server.url("/missing-but-large")), tooLarge);
    EXPECT_EQ(failureOf<FetchError>(fetcher, server.url("/huge")), tooLarge);

    const auto served = server.servedAtLeast(4);
    ASSERT_EQ(served.size(), 4u);
    const auto& hugeAnswer = served.back();
    EXPECT_EQ(hugeAnswer.request.target, "/huge");
    EXPECT_TRUE(hugeAnswer.droppedByClient);
    // The server can send more than the cap before it notices the hang-up, as buffers on both
    // sides fill first. Half of huge, 32,000,000 bytes, leaves room for that and still rules out a
    // full transfer.
    EXPECT_LT(hugeAnswer.bytesSent, huge / 2);
}

TEST(CurlFetcher, AStopRequestEndsAWaitingTransfer) {
    // The server holds its answer back for 3 s. The stop comes after 200 ms and the bound below is
    // 2.5 s, so a pass means that the stop ended the wait and not the answer.
    LoopbackHttpServer server([](const auto&) { return Response{200, "late", std::nullopt, {}, 3s}; });
    const CurlFetcher fetcher("t");
    std::stop_source stop;
    // Declared after stop, so it is joined before the source it refers to is destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    // Code 42 is CURLE_ABORTED_BY_CALLBACK: curl was told to give up from within a callback.
    EXPECT_EQ(failureOf<TransportError>(fetcher, server.url("/slow"), stop.get_token()),
              "Abgebrochen (curl 42).");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

} // namespace
} // namespace kestrane

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::testing {

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one thread per connection, one
// request per connection, answers from a handler. It records every request and what it saw of
// each answer (how many were in flight at once, whether the client dropped the connection).
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target; // path and query as sent
        // Header names in lower case.
        std::map<std::string, std::string> headers;
    };

    struct Response {
        int status = 200;
        std::string body;
        // When set, a body of this many bytes is generated and streamed instead of `body`.
        std::optional<std::size_t> generatedSize = std::nullopt;
        std::vector<std::pair<std::string, std::string>> headers = {};
        // Waited before the answer is sent.
        std::chrono::milliseconds delay{0};
    };

    struct Served {
        Request request;
        std::size_t bytesSent = 0;
        bool droppedByClient = false;
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

    std::vector<Served> served() const;
    // The answers served so far, once at least `count` are (or the time is up).
    std::vector<Served> servedAtLeast(std::size_t count,
                                      std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
    std::size_t connections() const { return connections_; }
    int mostInFlight() const { return mostInFlight_; }

private:
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> connections_{0};
    std::atomic<int> inFlight_{0};
    std::atomic<int> mostInFlight_{0};
    mutable std::mutex lock_;
    std::vector<Served> served_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace kestrane::testing

#include "tests/support/LoopbackHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrane::testing {

namespace {

std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// Repeats because send may take only a part. `sent` grows even when a later call fails, which
// gives serve() its bytesSent. MSG_NOSIGNAL turns a write to a closed connection into an error
// instead of a SIGPIPE that would end the test program.
bool sendAll(int fd, const char* data, std::size_t length, std::size_t& sent) {
    while (length > 0) {
        const ssize_t count = ::send(fd, data, length, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
        data += count;
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
// position 4. Lines without a colon are passed over, and a repeated header keeps its last value.
LoopbackHttpServer::Request parseRequest(const std::string& head) {
    LoopbackHttpServer::Request request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t space = first.find(' ');
    request.method = first.substr(0, space);
    const std::size_t second = first.find(' ', space + 1);
    request.target = first.substr(space + 1, second - space - 1);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next - lineEnd - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(line.substr(0, colon))] = value;
        }
        lineEnd = next;
    }
    return request;
}

} // namespace

// Port 0 from the zeroed address lets the kernel pick a free port, which getsockname then reports.
// The thread starts last because it uses the listener and the pipe at once.
LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 512) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server could not listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    const char stop = 's';
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);
    // The acceptor is joined first: it alone adds to workers_, so the list stands still once it
    // has ended.
    acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHttpServer::Served> LoopbackHttpServer::served() const {
    std::lock_guard guard(lock_);
    return served_;
}

std::vector<LoopbackHttpServer::Served>
LoopbackHttpServer::servedAtLeast(std::size_t count, std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Looks at the answers before the clock, so there is one look even with no patience; at the
    // deadline the result may be shorter than count.
    for (;;) {
        std::vector<Served> answers = served();
        if (answers.size() >= count || std::chrono::steady_clock::now() >= deadline) return answers;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LoopbackHttpServer::acceptLoop() {
    for (;;) {
        pollfd watch[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watch[1].revents != 0) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHttpServer::serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd watch[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watch, 2, 10000) <= 0 || watch[1].revents != 0) break;
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    // Reached also when the client closes, stays silent for 10 s or sends 64 KiB without a blank
    // line, or when the destructor's byte arrives. Such a connection gets no answer and no record,
    // yet it counts in connections().
    if (head.find("\r\n\r\n") == std::string::npos) {
        ::close(fd);
        return;
    }
    const int now = ++inFlight_;
    // Raises the maximum without a lock: a failed exchange loads the current value into most, and
    // the loop ends once another thread has stored one at least as high.
    for (int most = mostInFlight_; now > most && !mostInFlight_.compare_exchange_weak(most, now);) {
    }
    Served served{parseRequest(head), 0, false};
    const Response response = handler_(served.request);
    if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);

    const std::size_t length = response.generatedSize.value_or(response.body.size());
    std::string header =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        header += name + ": " + value + "\r\n";
    // HTTP allows no Content-Length in 1xx and 204 answers.
    if (response.status != 204 && response.status >= 200)
        header += "Content-Length: " + std::to_string(length) + "\r\n";
    header += "Connection: close\r\n\r\n";
    std::size_t headerSent = 0;
    bool ok = sendAll(fd, header.data(), header.size(), headerSent);
    if (ok && response.generatedSize) {
        const std::string chunk(65536, 'x');
        std::size_t left = length;
        // 150,000 bytes go out as 65,536, 65,536 and 18,928, all from the same chunk.
        while (ok && left > 0) {
            const std::size_t part = std::min(left, chunk.size());
            ok = sendAll(fd, chunk.data(), part, served.bytesSent);
            left -= part;
        }
    } else if (ok) {
        ok = sendAll(fd, response.body.data(), response.body.size(), served.bytesSent);
    }
    served.droppedByClient = !ok;
    --inFlight_;
    {
        // Recorded before the socket is closed, so a client that reads up to the close finds its
        // answer in served().
        std::lock_guard guard(lock_);
        served_.push_back(std::move(served));
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace kestrane::testing

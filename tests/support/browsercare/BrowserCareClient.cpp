// A browser-care peer for the tests: connects to 127.0.0.1:<port>, sends the WebSocket opening
// request with the given Origin header ("-" sends none), then each message as a text frame, and
// prints what comes back for <seconds> after the opening: "open", "refused <status>" or "closed" first, then
// one line per received text frame, "<milliseconds since the first message> <payload>". Usage:
// browsercare_client <port> <origin|-> <seconds> [message ...]
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string textFrame(const std::string& payload) {
    std::string frame;
    frame += static_cast<char>(0x81);
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>((payload.size() >> 8) & 0xff);
        frame += static_cast<char>(payload.size() & 0xff);
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int port = std::atoi(argv[1]);
    const std::string origin = argv[2];
    const double seconds = std::atof(argv[3]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::puts("closed");
        return 0;
    }
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (origin != "-") request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    sendAll(fd, request);

    // The server answers once its peer check is done, which a loaded machine may delay: the
    // answer is awaited for up to half a minute, and the <seconds> count from the opening on.
    auto end = Clock::now() + std::chrono::seconds(30);
    std::string buffer;
    bool open = false;
    Clock::time_point start;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (!open)
                std::puts(buffer.empty() ? "closed" : ("refused " + buffer.substr(9, 3)).c_str());
            else
                std::puts("end");
            return 0;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (!open) {
            const std::size_t head = buffer.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            if (buffer.compare(0, 12, "HTTP/1.1 101") != 0) {
                std::printf("refused %s\n", buffer.substr(9, 3).c_str());
                return 0;
            }
            open = true;
            std::puts("open");
            buffer.erase(0, head + 4);
            start = Clock::now();
            end = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
            for (int i = 4; i < argc; ++i)
                sendAll(fd, textFrame(argv[i]));
        }
        // Unmasked server frames: text frames printed, others skipped.
        while (buffer.size() >= 2) {
            std::size_t length = static_cast<unsigned char>(buffer[1]) & 0x7f;
            std::size_t offset = 2;
            if (length == 126) {
                if (buffer.size() < 4) break;
                length = (static_cast<unsigned char>(buffer[2]) << 8) | static_cast<unsigned char>(buffer[3]);
                offset = 4;
            }
            if (buffer.size() < offset + length) break;
            const int opcode = static_cast<unsigned char>(buffer[0]) & 0x0f;
            if (opcode == 1) {
                const auto at =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                std::printf("%lld %s\n", static_cast<long long>(at), buffer.substr(offset, length).c_str());
            }
            buffer.erase(0, offset + length);
        }
    }
    ::close(fd);
    return 0;
}

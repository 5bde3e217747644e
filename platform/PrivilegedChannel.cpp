#include "platform/PrivilegedChannel.h"

#include "platform/FdGuard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // Linux 6.5; older headers lack the name
#endif

namespace kestrane {

namespace {

constexpr std::chrono::milliseconds shortagePause{50};
// What a frame's body is given before its first bytes arrive; it doubles as they do.
constexpr std::size_t firstBodyChunk = 4096;

std::string systemText(int error) {
    return std::strerror(error);
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof(address.sun_path))
        throw PrivilegedChannel::Failure(
            fmt::format("Der Pfad des Helfer-Sockets ist ungültig oder zu lang: {}", text));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The pid a pidfd stands for, as this process's pid namespace sees it ("Pid:" in its fdinfo).
std::optional<pid_t> pidOfPidfd(int pidfd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("Pid:", 0) == 0) {
            try {
                long pid = std::stol(line.substr(4));
                if (pid > 0) return static_cast<pid_t>(pid);
            } catch (const std::exception&) {
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A pidfd turns readable once its process has ended.
bool stillRunning(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

// A pause before the next try, so that a queued connection the process cannot take yet does not
// wake the waiting loop at once again; never longer than the caller wanted to wait.
std::optional<PrivilegedChannel> passShortage(std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(std::clamp(timeout, std::chrono::milliseconds(0), shortagePause));
    return std::nullopt;
}

} // namespace

// ---- Listener ----

PrivilegedChannel::Listener::Listener(int fd, std::filesystem::path boundPath)
    : fd_(fd), boundPath_(std::move(boundPath)) {}

PrivilegedChannel::Listener PrivilegedChannel::Listener::bind(const std::filesystem::path& path,
                                                              mode_t mode) {
    sockaddr_un address = socketAddress(path);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        // Only ever replace a socket left behind by an earlier run, never another file.
        if (!S_ISSOCK(existing.st_mode))
            throw Failure(
                fmt::format("Am Ort des Helfer-Sockets liegt eine andere Datei: {}", path.string()));
        // A socket someone still listens on belongs to a running helper; never take it over.
        FdGuard probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.get() >= 0 &&
            ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            throw Failure(fmt::format("Der Helfer-Socket {} wird bereits verwendet.", path.string()));
        if (::unlink(path.c_str()) != 0)
            throw Failure(fmt::format("Der alte Helfer-Socket {} lässt sich nicht entfernen: {}",
                                      path.string(), systemText(errno)));
    }
    FdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) throw Failure("Der Helfer-Socket lässt sich nicht anlegen: " + systemText(errno));
    // The umask is left alone (other threads may be creating files); the rights are set right after.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw Failure(fmt::format("Der Helfer-Socket {} lässt sich nicht öffnen: {}", path.string(),
                                  systemText(errno)));
    if (::chmod(path.c_str(), mode) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        int error = errno;
        ::unlink(path.c_str());
        throw Failure(fmt::format("Der Helfer-Socket {} lässt sich nicht öffnen: {}", path.string(),
                                  systemText(error)));
    }
    return Listener(fd.release(), path);
}

PrivilegedChannel::Listener PrivilegedChannel::Listener::adopt(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) throw Failure("Der übergebene Helfer-Socket ist ungültig: " + systemText(errno));
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return Listener(fd, {});
}

PrivilegedChannel::Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), boundPath_(std::move(other.boundPath_)) {
    other.boundPath_.clear();
}

PrivilegedChannel::Listener& PrivilegedChannel::Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        boundPath_ = std::move(other.boundPath_);
        other.boundPath_.clear();
    }
    return *this;
}

PrivilegedChannel::Listener::~Listener() {
    close();
}

void PrivilegedChannel::Listener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!boundPath_.empty()) ::unlink(boundPath_.c_str());
    boundPath_.clear();
}

std::optional<PrivilegedChannel> PrivilegedChannel::Listener::accept(std::chrono::milliseconds timeout) {
    pollfd entry{fd_, POLLIN, 0};
    int ready =
        ::poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
    if (ready < 0) {
        if (errno == EINTR) return std::nullopt;
        if (errno == ENOMEM) return passShortage(timeout);
        throw Failure("Der Helfer-Socket meldet einen Fehler: " + systemText(errno));
    }
    if (ready == 0) return std::nullopt;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        // The peer may have given up between poll and accept; that is no fault of the socket.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO)
            return std::nullopt;
        // Out of descriptors or memory for now (a removal at work, many connections at once): the
        // connection waits in the queue until something is given back.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            return passShortage(timeout);
        throw Failure("Der Helfer-Socket nimmt keine Verbindung an: " + systemText(errno));
    }
    return PrivilegedChannel(client);
}

// ---- Channel ----

PrivilegedChannel PrivilegedChannel::connect(const std::filesystem::path& path) {
    sockaddr_un address = socketAddress(path);
    FdGuard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) throw Failure("Der Helfer-Socket lässt sich nicht anlegen: " + systemText(errno));
    int result;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw Failure(
            fmt::format("Der Helfer ist unter {} nicht erreichbar: {}", path.string(), systemText(errno)));
    return PrivilegedChannel(fd.release());
}

PrivilegedChannel::PrivilegedChannel(int fd) : fd_(fd) {}

PrivilegedChannel::PrivilegedChannel(PrivilegedChannel&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PrivilegedChannel& PrivilegedChannel::operator=(PrivilegedChannel&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PrivilegedChannel::~PrivilegedChannel() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PrivilegedChannel::encodeFrame(const nlohmann::json& object) {
    if (!object.is_object())
        throw BadFrame(BadFrame::Reason::notObject,
                       "Eine Nachricht an den Helfer muss ein JSON-Objekt sein.");
    std::string body;
    try {
        body = object.dump(); // strict: text that is not UTF-8 is refused, never altered
    } catch (const nlohmann::json::exception&) {
        throw BadFrame(BadFrame::Reason::notJson,
                       "Die Nachricht an den Helfer enthält Text, der kein UTF-8 ist.");
    }
    if (body.size() > maxFrameBytes)
        throw BadFrame(
            BadFrame::Reason::tooLarge,
            fmt::format("Die Nachricht an den Helfer ist mit {} Bytes zu groß; erlaubt sind höchstens "
                        "16 MiB.",
                        body.size()));
    auto size = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame.push_back(static_cast<char>((size >> 24) & 0xFF));
    frame.push_back(static_cast<char>((size >> 16) & 0xFF));
    frame.push_back(static_cast<char>((size >> 8) & 0xFF));
    frame.push_back(static_cast<char>(size & 0xFF));
    frame += body;
    return frame;
}

void PrivilegedChannel::writeFrame(const nlohmann::json& object) {
    std::string frame = encodeFrame(object);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE || errno == ECONNRESET)
                throw Unread("Die Gegenseite hat die Verbindung geschlossen, ohne die Nachricht zu lesen.");
            throw Failure("Die Verbindung zum Helfer ist abgebrochen: " + systemText(errno));
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::size_t PrivilegedChannel::receiveSome(char* buffer, std::size_t size, const Deadline& deadline) {
    for (;;) {
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            const int ready =
                left.count() <= 0
                    ? 0
                    : ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) throw Failure("Die Verbindung ist abgebrochen: " + systemText(errno));
            if (ready == 0) throw Failure("Die Gegenseite hat nicht rechtzeitig geantwortet.");
        }
        ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            throw Failure("Die Gegenseite hat nicht rechtzeitig geantwortet.");
        // A stream socket reports a reset only when its peer closed with bytes of ours unread.
        if (errno == ECONNRESET)
            throw Unread("Die Gegenseite hat die Verbindung geschlossen, ohne die Nachricht zu lesen.");
        throw Failure("Die Verbindung ist abgebrochen: " + systemText(errno));
    }
}

void PrivilegedChannel::readExactly(char* buffer, std::size_t size, bool frameStart, bool& endBeforeFrame,
                                    const Deadline& deadline) {
    std::size_t received = 0;
    while (received < size) {
        const std::size_t n = receiveSome(buffer + received, size - received, deadline);
        if (n == 0) {
            if (frameStart && received == 0) {
                endBeforeFrame = true;
                return;
            }
            throw Failure("Die Verbindung endete mitten in einer Nachricht.");
        }
        received += n;
    }
}

std::optional<nlohmann::json> PrivilegedChannel::readFrame() {
    return readFrameBy(std::nullopt);
}

std::optional<nlohmann::json> PrivilegedChannel::readFrame(std::chrono::milliseconds limit) {
    return readFrameBy(std::chrono::steady_clock::now() + limit);
}

std::optional<nlohmann::json> PrivilegedChannel::readFrameBy(const Deadline& deadline) {
    std::array<char, 4> prefix{};
    bool ended = false;
    readExactly(prefix.data(), prefix.size(), true, ended, deadline);
    if (ended) return std::nullopt;
    std::uint32_t size =
        (std::uint32_t(std::uint8_t(prefix[0])) << 24) | (std::uint32_t(std::uint8_t(prefix[1])) << 16) |
        (std::uint32_t(std::uint8_t(prefix[2])) << 8) | std::uint32_t(std::uint8_t(prefix[3]));
    // A length above the limit is refused before a byte of the body is read.
    if (size > maxFrameBytes)
        throw BadFrame(BadFrame::Reason::tooLarge,
                       fmt::format("Eine Nachricht von {} Bytes überschreitet die Grenze von 16 MiB.", size));
    // The buffer grows with the bytes that arrived, never to the announced length up front: a
    // caller that announces 16 MiB and sends nothing makes the helper hold next to nothing.
    std::string body;
    while (body.size() < size) {
        const std::size_t received = body.size();
        body.resize(std::min<std::size_t>(size, std::max(2 * received, firstBodyChunk)));
        const std::size_t n = receiveSome(body.data() + received, body.size() - received, deadline);
        if (n == 0) throw Failure("Die Verbindung endete mitten in einer Nachricht.");
        body.resize(received + n);
    }
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(body); // rejects ill-formed UTF-8 and trailing bytes
    } catch (const nlohmann::json::exception&) {
        throw BadFrame(BadFrame::Reason::notJson, "Eine Nachricht ist kein gültiges UTF-8-JSON.");
    }
    if (!value.is_object())
        throw BadFrame(BadFrame::Reason::notObject, "Eine Nachricht ist kein JSON-Objekt.");
    return value;
}

void PrivilegedChannel::setReceiveTimeout(std::chrono::milliseconds timeout) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0)
        throw Failure("Die Wartezeit der Verbindung lässt sich nicht setzen: " + systemText(errno));
}

std::optional<uid_t> PrivilegedChannel::peerUid() const {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

std::optional<PrivilegedChannel::Peer> PrivilegedChannel::peer() const {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;

    // The kernel's pidfd of the connecting process pins exactly that process. Kernels before 6.5
    // only have the pid, which we open right away; the liveness check below still rejects a peer
    // that is gone by the time its executable was read.
    int pidfd = -1;
    socklen_t pidfdLength = sizeof(pidfd);
    if (::getsockopt(fd_, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &pidfdLength) != 0) {
        // Only a kernel without the option (ENOPROTOOPT) falls back to the pid. A peer that has
        // already been reaped (EINVAL from 6.5 to 6.14) must not be looked up by a pid that may
        // name another process by now.
        if (errno != ENOPROTOOPT) return std::nullopt;
        pidfd = static_cast<int>(::syscall(SYS_pidfd_open, credentials.pid, 0));
    }
    if (pidfd < 0) return std::nullopt;
    FdGuard pidfdGuard(pidfd);
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);

    std::optional<pid_t> pid = pidOfPidfd(pidfd);
    if (!pid || *pid != credentials.pid) return std::nullopt;
    if (!stillRunning(pidfd)) return std::nullopt;

    std::error_code error;
    std::filesystem::path executable =
        std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
    if (error || executable.empty()) return std::nullopt;
    // The pid cannot have been handed to another process while the pidfd's process still runs,
    // so the link just read belonged to the peer.
    if (!stillRunning(pidfd)) return std::nullopt;

    Peer peer;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.pid = *pid;
    peer.executable = std::move(executable);
    return peer;
}

namespace {

// The file and every folder above it owned by root or `owner`, no links, writable by nobody else
// (a folder writable by others only with the sticky bit).
bool isProgramControlledBy(const std::filesystem::path& program, uid_t owner) {
    if (!program.is_absolute() || program != program.lexically_normal() || !program.has_filename())
        return false;
    const auto trusted = [owner](uid_t uid) { return uid == 0 || uid == owner; };
    struct stat info {};
    if (::lstat(program.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || !trusted(info.st_uid) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    for (std::filesystem::path folder = program.parent_path();; folder = folder.parent_path()) {
        if (::lstat(folder.c_str(), &info) != 0) return false;
        if (!S_ISDIR(info.st_mode) || !trusted(info.st_uid)) return false;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
        if (folder == folder.root_path()) break;
    }
    return true;
}

} // namespace

bool isRootControlledProgram(const std::filesystem::path& program) {
    return isProgramControlledBy(program, 0);
}

bool isOwnProtectedProgram(const std::filesystem::path& program) {
    return isProgramControlledBy(program, ::getuid());
}

} // namespace kestrane

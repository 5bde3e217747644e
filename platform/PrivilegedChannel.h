#pragma once

#include "platform/Error.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kestrane {

// The transport between the app and the privileged helper: a Unix stream socket carrying
// frames of a 4-byte big-endian length followed by that many bytes of UTF-8 JSON, whose top
// level is an object. A frame holds at most `maxFrameBytes` bytes of JSON.
//
// A channel owns one connected socket. Its peer is identified through SO_PEERCRED and a pidfd,
// so a process that ended and whose pid was taken over by another cannot pass as the peer.
class PrivilegedChannel {
public:
    static constexpr std::size_t maxFrameBytes = 16u * 1024u * 1024u;

    // Any failure of the transport: connecting, listening, reading or writing, a peer that
    // closed in the middle of a frame. what() is a German message.
    class Failure : public Error {
    public:
        using Error::Error;
    };

    // The peer closed the connection before it had read all that was sent to it (a reset or a
    // broken pipe). A peer that acts only on a whole frame has then not acted on it: a call that
    // ends this way may be sent again.
    class Unread : public Failure {
    public:
        using Failure::Failure;
    };

    // A frame that breaks the format: a length above the limit, bytes that are not UTF-8 JSON,
    // JSON whose top level is not an object. Reading one leaves the channel unusable.
    class BadFrame : public Failure {
    public:
        enum class Reason { tooLarge, notJson, notObject };
        BadFrame(Reason reason, const std::string& message) : Failure(message), reason_(reason) {}
        Reason reason() const { return reason_; }

    private:
        Reason reason_;
    };

    // The process at the other end of the socket, read while a pidfd of it was held.
    struct Peer {
        uid_t uid = 0; // effective uid at connect time (SO_PEERCRED)
        gid_t gid = 0;
        pid_t pid = 0;
        std::filesystem::path executable; // target of /proc/<pid>/exe
    };

    // A listening Unix stream socket, either bound by us or handed over by systemd.
    class Listener {
    public:
        // Binds and listens on `path`; a stale socket file left there is replaced (only a socket
        // nobody listens on: any other file, or a live socket, at `path` is a Failure). The socket
        // file gets `mode`, and is removed again when the listener goes away.
        static Listener bind(const std::filesystem::path& path, mode_t mode = 0666);
        // Takes over an already listening socket (socket activation).
        static Listener adopt(int fd);

        Listener(Listener&& other) noexcept;
        Listener& operator=(Listener&& other) noexcept;
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        ~Listener();

        // Waits at most `timeout` for the next connection; none when the time ran out, the wait
        // was interrupted by a signal, or the process is out of descriptors or memory for now
        // (then after a short pause, the connection left queued). Throws Failure when the socket
        // itself fails.
        std::optional<PrivilegedChannel> accept(std::chrono::milliseconds timeout);
        int fd() const { return fd_; }

    private:
        explicit Listener(int fd, std::filesystem::path boundPath);
        void close();
        int fd_ = -1;
        std::filesystem::path boundPath_; // removed again on destruction when we bound it
    };

    // Connects to the socket at `path`. Throws Failure.
    static PrivilegedChannel connect(const std::filesystem::path& path);

    explicit PrivilegedChannel(int fd); // takes ownership of a connected stream socket
    PrivilegedChannel(PrivilegedChannel&& other) noexcept;
    PrivilegedChannel& operator=(PrivilegedChannel&& other) noexcept;
    PrivilegedChannel(const PrivilegedChannel&) = delete;
    PrivilegedChannel& operator=(const PrivilegedChannel&) = delete;
    ~PrivilegedChannel();

    // The bytes of one frame for `object` (length prefix included). Throws BadFrame (notObject,
    // tooLarge) without sending anything; callers use it to refuse an oversized job up front.
    static std::string encodeFrame(const nlohmann::json& object);

    // Sends one frame. Throws BadFrame before anything is sent, Unread when the peer closed before
    // taking it, Failure when the connection failed otherwise.
    void writeFrame(const nlohmann::json& object);

    // Reads one frame. None when the peer closed the connection cleanly before the first byte
    // of a frame; Failure when it closed in the middle of one, Unread when it closed with bytes of
    // ours unread; BadFrame for a malformed frame.
    // Blocks until a frame, the end of the connection or, when set, the receive timeout.
    std::optional<nlohmann::json> readFrame();
    // The same, but the whole frame must have arrived within `limit` from now, however slowly its
    // bytes drip in; Failure once the time is up.
    std::optional<nlohmann::json> readFrame(std::chrono::milliseconds limit);

    // Limits how long one read may wait for data; zero means no limit.
    void setReceiveTimeout(std::chrono::milliseconds timeout);

    // The peer, or none when its credentials, pidfd or executable cannot be read, or when it
    // ended before its executable was confirmed.
    std::optional<Peer> peer() const;
    // The peer's effective uid at connect time (SO_PEERCRED) alone: one system call, for counting
    // connections before anything else is spent on them. None when it cannot be read.
    std::optional<uid_t> peerUid() const;

    int fd() const { return fd_; }

private:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    std::optional<nlohmann::json> readFrameBy(const Deadline& deadline);
    // At least one byte and at most `size`, or 0 at the end of the connection.
    std::size_t receiveSome(char* buffer, std::size_t size, const Deadline& deadline);
    void readExactly(char* buffer, std::size_t size, bool frameStart, bool& endBeforeFrame,
                     const Deadline& deadline);
    int fd_ = -1;
};

// Whether `program` is a file that only root can have changed: the file itself and every
// folder above it (up to "/") are owned by root, are no symbolic links, and are not writable
// by group or others — a folder writable by others passes only when it has the sticky bit.
// Any error reading one of them (also a missing file) answers false. `program` must be absolute.
bool isRootControlledProgram(const std::filesystem::path& program);

// As isRootControlledProgram, with the current user trusted beside root: a program of our own
// that nobody else can have changed (a development build's own tools).
bool isOwnProtectedProgram(const std::filesystem::path& program);

} // namespace kestrane

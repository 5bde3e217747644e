/*
 * Holds a process through a pidfd that it owns and closes, with -1 marking a handle that was moved
 * from; the end of the process and the sending of SIGTERM both go through that descriptor.
 */
#include "platform/ProcessHandle.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace kestrane {

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return std::nullopt;
    return ProcessHandle(fd);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
}

bool ProcessHandle::isRunning() const {
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do {
        // A timeout of 0 only looks and returns at once; no ready entry means the process has not
        // ended.
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

bool ProcessHandle::terminate() const {
    return ::syscall(SYS_pidfd_send_signal, fd_, SIGTERM, nullptr, 0) == 0;
}

} // namespace kestrane

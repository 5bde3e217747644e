#pragma once

#include <optional>
#include <sys/types.h>

namespace kestrane {

// A process held by a pidfd: once opened, a signal reaches this very process or none, even when
// its id is taken by another process meanwhile.
class ProcessHandle {
public:
    // Absent when the process is gone or cannot be opened.
    static std::optional<ProcessHandle> open(pid_t pid);
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    // SIGTERM; false when it could not be sent (the process ended, no permission).
    bool terminate() const;
    // The pidfd: it becomes readable when the process ends, for an event loop to watch.
    int descriptor() const { return fd_; }

private:
    explicit ProcessHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace kestrane

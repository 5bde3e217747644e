/*
 * Waits on one epoll set and runs a handler for a descriptor that becomes readable. Signals,
 * process exits and timers each become a descriptor that add() registers and the loop then owns,
 * its number serving as the id for cancel(). Work from other threads goes through a queue under
 * the mutex and an eventfd that wakes the wait; sources_ and stopping_ have no lock, as they
 * belong to the loop's thread. Signals must be blocked before watchSignals() can receive them
 * through its descriptor.
 */
#include "platform/EventLoop.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrane {

namespace {

bool signalSet(const std::vector<int>& signals, sigset_t& set) {
    sigemptyset(&set);
    for (const int signal : signals) {
        if (sigaddset(&set, signal) != 0) return false;
    }
    return true;
}

// Rounds the seconds down, so the fraction added is not negative: -0.25 becomes -1 s and
// 750'000'000 ns. One carry is enough while base.tv_nsec is below a second: 10.9 s plus 1.25 s
// gives 11 s and 1'150'000'000 ns, then 12 s and 150'000'000 ns.
timespec plus(timespec base, double seconds) {
    const double whole = std::floor(seconds);
    base.tv_sec += static_cast<time_t>(whole);
    base.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    if (base.tv_nsec >= 1000000000L) {
        base.tv_sec += 1;
        base.tv_nsec -= 1000000000L;
    }
    return base;
}

} // namespace

EventLoop::EventLoop()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (epoll_ >= 0 && wake_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    }
}

EventLoop::~EventLoop() {
    for (const auto& [fd, source] : sources_)
        ::close(fd);
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
}

bool EventLoop::blockSignals(const std::vector<int>& signals) {
    sigset_t set;
    return signalSet(signals, set) && ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

pid_t EventLoop::parentProcess() {
    return ::getppid();
}

// Takes over `fd` whatever the outcome: it is closed here on failure, and by cancel() or the
// destructor later. A negative `fd` is answered with -1, so callers can hand in a system call's
// result unchecked.
int EventLoop::add(int fd, bool once, Handler handler) {
    if (fd < 0) return -1;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return -1;
    }
    sources_[fd] = Source{fd, once, std::move(handler)};
    return fd;
}

int EventLoop::watchSignals(const std::vector<int>& signals, Handler handler) {
    sigset_t set;
    if (!signalSet(signals, set)) return -1;
    return add(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK), false, std::move(handler));
}

int EventLoop::watchProcessExit(pid_t process, Handler handler) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    if (fd < 0 && errno == ESRCH) {
        // Already gone: report it the way a live exit would arrive, from the loop.
        post(std::move(handler));
        return -1;
    }
    return add(fd, true, std::move(handler));
}

int EventLoop::timer(int clock, double seconds, bool absolute, Handler handler) {
    const int fd = ::timerfd_create(clock, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return -1;
    itimerspec when{};
    if (absolute) {
        timespec now{};
        ::clock_gettime(clock, &now);
        when.it_value = plus(now, seconds);
    } else {
        when.it_value = plus(timespec{}, seconds);
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1; // 0 disarms
    }
    if (::timerfd_settime(fd, absolute ? TFD_TIMER_ABSTIME : 0, &when, nullptr) != 0) {
        ::close(fd);
        return -1;
    }
    return add(fd, true, std::move(handler));
}

int EventLoop::atWallClock(double seconds, Handler handler) {
    return timer(CLOCK_REALTIME, seconds, true, std::move(handler));
}

int EventLoop::afterMonotonic(double seconds, Handler handler) {
    return timer(CLOCK_MONOTONIC, seconds, false, std::move(handler));
}

void EventLoop::cancel(int id) {
    const auto found = sources_.find(id);
    if (found == sources_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, id, nullptr);
    ::close(id);
    sources_.erase(found);
}

void EventLoop::post(Handler work) {
    {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void EventLoop::stop() {
    // Goes through the queue so that stopping_ changes on the loop's thread and a waiting
    // epoll_wait wakes; work queued earlier still runs first.
    post([this] { stopping_ = true; });
}

void EventLoop::drainPosted() {
    std::uint64_t count = 0;
    // Clears the counter before taking the queue: a post in between costs at most one empty round,
    // while the other order could clear its wake-up and leave the work waiting.
    [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
    std::vector<Handler> work;
    {
        const std::lock_guard lock(mutex_);
        work.swap(posted_);
    }
    // Runs without the lock, so an item may call post() itself; what it posts waits for the next
    // round.
    for (Handler& item : work)
        item();
}

void EventLoop::run() {
    std::array<epoll_event, 16> events{};
    while (!stopping_) {
        const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < ready && !stopping_; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == wake_) {
                drainPosted();
                continue;
            }
            const auto found = sources_.find(fd);
            if (found == sources_.end()) continue; // cancelled by an earlier handler of this round
            // Consume what made the descriptor readable; a pidfd has nothing to read.
            std::array<char, sizeof(signalfd_siginfo)> drained{};
            [[maybe_unused]] const auto got = ::read(fd, drained.data(), drained.size());
            // Copied, because cancel() erases the Source that holds it, and the handler may itself
            // cancel this id.
            Handler handler = found->second.handler;
            if (found->second.once) cancel(fd);
            handler();
        }
    }
}

} // namespace kestrane

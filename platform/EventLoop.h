#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// One thread's event loop over descriptors (epoll): blocked signals read from a signalfd, a
// process's exit from its pidfd, timers on the wall clock or the monotonic clock, and work posted
// from other threads. Sources are added, fired and cancelled only on the loop's thread; post()
// and stop() may be called from any thread.
class EventLoop {
public:
    using Handler = std::function<void()>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Blocks the signals in the calling thread; threads started afterwards inherit the mask, so a
    // process calls this before it starts any thread and then sees the signals only through
    // watchSignals(). False when the mask could not be set.
    static bool blockSignals(const std::vector<int>& signals);
    // The parent process of this process.
    static pid_t parentProcess();

    // Each returns the source's id, or -1 when its descriptor could not be made.
    // The handler runs for every delivery of one of the (blocked) signals.
    int watchSignals(const std::vector<int>& signals, Handler handler);
    // The handler runs once when the process has ended (also when it ended before the call).
    int watchProcessExit(pid_t process, Handler handler);
    // Once, at the wall-clock time now + seconds (an absolute time: a clock set forward fires it).
    int atWallClock(double seconds, Handler handler);
    // Once, after the seconds of monotonic time.
    int afterMonotonic(double seconds, Handler handler);
    void cancel(int id);

    void post(Handler work);
    // Runs on the calling thread until stop().
    void run();
    void stop();

private:
    struct Source {
        int fd = -1;
        bool once = false;
        Handler handler;
    };
    int add(int fd, bool once, Handler handler);
    int timer(int clock, double seconds, bool absolute, Handler handler);
    void drainPosted();

    int epoll_ = -1;
    int wake_ = -1;
    std::map<int, Source> sources_; // by descriptor, which is also the id
    std::mutex mutex_;
    std::vector<Handler> posted_;
    bool stopping_ = false;
};

} // namespace kestrane

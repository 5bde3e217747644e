#pragma once

#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrane {

// A thread that must live on its own instead of on the worker pool, and why. Such a thread waits
// most of its life (a timer, a client's next request) or must not wait behind the pool's queue;
// every other piece of work runs on `WorkerPool`.
class DedicatedThread {
public:
    enum class Why {
        helperConnection,       // the privileged helper serves each connection until its client ends it
        screenCleaningWatchdog, // the screen-cleaning deadlines fire while the pool may be busy
        snapshotWriter,         // the keep-awake snapshot is written in order, one write at a time
        alertTimer,             // the app's alerts wake on their own schedule
        widgetRefreshTimer,     // the widgets' reload waits out its interval
        purgeControl,           // the purge run's control channel answers while the run works
        historyWriter,          // the history's writer takes the chunks its caller makes, which wait for it
        overrunningWork,        // work given a time limit is left to finish past it, off the pool
        blockingClose,          // a close that may block (a network file) keeps its caller free
    };

    DedicatedThread() = default;
    // Starts `body` at once; a body taking a stop token gets the thread's own.
    template <class F>
    DedicatedThread(Why why, F&& body) : why_(why), thread_(started(std::forward<F>(body))) {}
    // Requests a stop and joins.
    ~DedicatedThread() = default;
    DedicatedThread(DedicatedThread&&) noexcept = default;
    DedicatedThread& operator=(DedicatedThread&&) noexcept = default;

    // Starts `body` on a thread nobody joins. Throws std::system_error when no thread can be made.
    template <class F> static void detached(Why, F&& body) { std::thread(std::forward<F>(body)).detach(); }

    Why why() const { return why_; }
    bool joinable() const { return thread_.joinable(); }
    void requestStop() { thread_.request_stop(); }
    void join() { thread_.join(); }

private:
    template <class F> static std::jthread started(F&& body) {
        if constexpr (std::is_invocable_v<std::decay_t<F>&, std::stop_token>)
            return std::jthread(std::forward<F>(body));
        else
            return std::jthread([body = std::decay_t<F>(std::forward<F>(body))]() mutable { body(); });
    }

    Why why_ = Why::overrunningWork;
    std::jthread thread_;
};

} // namespace kestrane

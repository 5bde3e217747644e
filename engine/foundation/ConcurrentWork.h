#pragma once

#include <exception>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace kestrane {

// The one worker count every wide file walk uses.
struct ConcurrentWork {
    // min(max(P - 2, 1), 8) for the processors online at first use; computed once.
    static int workers();
    // The same formula for a given processor count.
    static int workersFor(long processors);
};

// Runs the work on a thread of its own and hands back its result through the future, so a caller
// that must not block (a model's owning thread) can collect it later. The caller's stop token is
// the work's token: requesting a stop there reaches the work, which decides itself when to look
// (a token already stopped still runs the work). Work taking no token is called without one.
// An exception thrown by the work comes out of the future's get().
template <class F> auto runDetached(F&& work, std::stop_token stop = {}) {
    using Work = std::decay_t<F>;
    constexpr bool takesToken = std::is_invocable_v<Work&, std::stop_token>;
    using R = std::conditional_t<takesToken, std::invoke_result<Work&, std::stop_token>,
                                 std::invoke_result<Work&>>::type;
    std::promise<R> promise;
    std::future<R> result = promise.get_future();
    std::thread([promise = std::move(promise), work = Work(std::forward<F>(work)),
                 stop = std::move(stop)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                if constexpr (takesToken)
                    work(stop);
                else
                    work();
                promise.set_value();
            } else {
                if constexpr (takesToken)
                    promise.set_value(work(stop));
                else
                    promise.set_value(work());
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    return result;
}

} // namespace kestrane

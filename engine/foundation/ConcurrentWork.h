#pragma once

#include "platform/WorkerPool.h"

#include <stop_token>
#include <utility>

namespace kestrane {

// The one worker count every wide file walk uses: the worker pool's rule for a walk.
struct ConcurrentWork {
    static int workers() { return WorkerPool::walkWorkers(); }
};

// Runs the work on a thread of the pool and hands back its result through the future, so a caller
// that must not block (a model's owning thread) can collect it later. The caller's stop token is
// the work's token: requesting a stop there reaches the work, which decides itself when to look
// (a token already stopped still runs the work). Work taking no token is called without one.
// An exception thrown by the work comes out of the future's get().
template <class F>
auto runDetached(F&& work, std::stop_token stop = {}, WorkerPool& pool = WorkerPool::process()) {
    return pool.submit(std::forward<F>(work), std::move(stop));
}

} // namespace kestrane

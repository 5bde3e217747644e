#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrane {

// The threads the product's work runs on: a queue over a fixed set of threads, made once per
// process (`process()`) and handed to whoever runs work, so wide walks, hashing and scans share the
// machine's cores instead of each starting threads of its own. A thread that must live on its own
// goes through `DedicatedThread`.
class WorkerPool {
public:
    // A pool of max(threads, 1) threads, started at once.
    explicit WorkerPool(std::size_t threads);
    // Runs what is still queued to its end, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process's pool: one thread per hardware thread (at least two, so work waiting for other
    // work on a one-core machine still gets it), made at first use and never ended, so work still
    // running at exit does not hold the exit up. A child forked from the process gets a pool of its
    // own at its first call (work handed to the parent's pool object there would never run).
    static WorkerPool& process();

    // How many workers to use, each rule for what it serves; the one place such counts are made.
    // The process pool's threads for a machine of `hardwareThreads` (0: unknown): one per hardware
    // thread, at least two.
    static std::size_t processThreadsFor(unsigned hardwareThreads);
    // The workers of a wide walk of the user's files: two processors left to the window and the
    // rest of the machine, between 1 and 8 (min(max(P - 2, 1), 8)) for the processors online at
    // first use; computed once.
    static int walkWorkers();
    // The same rule for a given processor count.
    static int walkWorkersFor(long processors);
    // The readers and hashers of one side-by-side comparison of file contents (the duplicate
    // finder's crew): every processor this process may use, at most 8.
    static int contentReaders();

    std::size_t threads() const { return threads_.size(); }

    // Calls part(i) for every i in [0, count) and returns once every one of the caller's items is
    // done: on at most `width` threads at once (0: the pool's threads and the caller), the calling
    // thread among them. Each thread takes the next item as soon as its last one is done, so a slow
    // item holds up no other; there is no barrier but the end. A waiting caller runs queued work of
    // the pool meanwhile, so a forEach inside an item, or beside another one, never waits for a
    // thread that is itself waiting. Items not yet begun are passed over once `stop` is requested
    // or an item threw; the first exception is rethrown once the items begun are done. Returns
    // false when an item was passed over for a stop.
    bool forEach(std::size_t count, const std::function<void(std::size_t)>& part, std::stop_token stop = {},
                 std::size_t width = 0);

    // Runs the work on a thread of the pool and hands back its result through the future, so a
    // caller that must not block (a model's owning thread) can collect it later. Work that takes a
    // stop token gets `stop`; the work decides itself when to look (a token already stopped still
    // runs the work). An exception thrown by the work comes out of the future's get().
    template <class F> auto submit(F&& work, std::stop_token stop = {});

    // Queues a task whose end nobody waits for.
    void post(std::function<void()> task);

private:
    struct Batch;
    static void runItems(Batch& batch);
    bool runOneQueued();
    void loop();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool finishing_ = false;
    std::vector<std::thread> threads_; // last: joined before the queue goes
};

// Tasks of one owner on a pool, which the owner waits for before it goes: `wait` returns once every
// task started has ended, and runs a task that no thread of the pool has begun yet itself, so it
// never waits behind work of others.
class TaskGroup {
public:
    explicit TaskGroup(WorkerPool& pool = WorkerPool::process()) : pool_(pool) {}
    ~TaskGroup() { wait(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void start(std::function<void()> task);
    void wait();

private:
    struct Task;
    void run(const std::shared_ptr<Task>& task);

    WorkerPool& pool_;
    std::mutex lock_;
    std::condition_variable ended_;
    std::vector<std::shared_ptr<Task>> waiting_; // started, not yet begun
    std::size_t running_ = 0;
};

template <class F> auto WorkerPool::submit(F&& work, std::stop_token stop) {
    using Work = std::decay_t<F>;
    constexpr bool takesToken = std::is_invocable_v<Work&, std::stop_token>;
    using R = std::conditional_t<takesToken, std::invoke_result<Work&, std::stop_token>,
                                 std::invoke_result<Work&>>::type;
    // std::function copies what it holds: the promise and the work are shared instead.
    struct Task {
        std::promise<R> promise;
        Work work;
        std::stop_token stop;
    };
    auto task = std::make_shared<Task>(Task{std::promise<R>(), Work(std::forward<F>(work)), std::move(stop)});
    std::future<R> result = task->promise.get_future();
    post([task] {
        try {
            if constexpr (std::is_void_v<R>) {
                if constexpr (takesToken)
                    task->work(task->stop);
                else
                    task->work();
                task->promise.set_value();
            } else {
                if constexpr (takesToken)
                    task->promise.set_value(task->work(task->stop));
                else
                    task->promise.set_value(task->work());
            }
        } catch (...) {
            task->promise.set_exception(std::current_exception());
        }
    });
    return result;
}

} // namespace kestrane

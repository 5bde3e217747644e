#pragma once

#include "platform/DedicatedThread.h"
#include "shared/widgets/KeepAwakeSnapshot.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrane::ui {

// Writes keep-awake.json on a serial thread of its own, only when the snapshot differs from the
// one last written, and runs `changed` after each write that changed the file. Every call returns
// at once (flush waits at most its timeout) and may come from any thread; the work runs in the
// order it was asked for, so a later snapshot is never overwritten by an earlier one.
class SnapshotWriter {
public:
    using Folder = std::function<std::optional<std::filesystem::path>()>;

    SnapshotWriter(Folder folder, std::function<void()> changed);
    ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // Takes the file as it is, then writes the idle snapshot: a file left idle stays untouched,
    // one left with a session (or unreadable) becomes {}.
    void start();
    void publish(const KeepAwakeSnapshot& snapshot);
    // Whether everything asked before ran within the timeout (seconds).
    bool flush(double timeout);

private:
    void enqueue(std::function<void()> work);
    void write(const KeepAwakeSnapshot& snapshot);
    void run(std::stop_token stop);

    Folder folder_;
    std::function<void()> changed_;
    // Touched on the writer's thread only.
    std::optional<KeepAwakeSnapshot> published_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> queue_;
    DedicatedThread thread_;
};

} // namespace kestrane::ui

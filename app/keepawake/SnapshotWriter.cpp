#include "app/keepawake/SnapshotWriter.h"

#include "platform/PrivateFolder.h"

#include <chrono>
#include <future>
#include <system_error>

namespace kestrane::ui {

namespace fs = std::filesystem;

SnapshotWriter::SnapshotWriter(Folder folder, std::function<void()> changed)
    : folder_(std::move(folder)), changed_(std::move(changed)),
      thread_(DedicatedThread::Why::snapshotWriter, [this](std::stop_token stop) { run(stop); }) {}

SnapshotWriter::~SnapshotWriter() {
    // What was asked for still reaches the file before the thread ends.
    flush(1.0);
    thread_.requestStop();
}

void SnapshotWriter::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, stop, [this] { return !queue_.empty(); });
        if (queue_.empty()) return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

void SnapshotWriter::enqueue(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    wake_.notify_all();
}

void SnapshotWriter::write(const KeepAwakeSnapshot& snapshot) {
    // Compared with what was last written, not with the file: the file is the widgets'.
    if (published_ && *published_ == snapshot) return;
    const auto folder = folder_ ? folder_() : std::nullopt;
    if (!folder) return;
    // The suite's data folder, shared with the history: only this user may enter it, and one that
    // is not the user's own is not written.
    const PrivateFolder held = PrivateFolder::hold(*folder, true);
    if (!held.held()) return;
    try {
        snapshot.write(held.fd());
    } catch (const std::exception&) {
        return;
    }
    published_ = snapshot;
    if (changed_) changed_();
}

void SnapshotWriter::start() {
    enqueue([this] {
        const auto folder = folder_ ? folder_() : std::nullopt;
        published_ = folder ? KeepAwakeSnapshot::read(*folder / KeepAwakeSnapshot::fileName) : std::nullopt;
        write(KeepAwakeSnapshot{});
    });
}

void SnapshotWriter::publish(const KeepAwakeSnapshot& snapshot) {
    // Compared as it reads back from the file, so a session that started within a second counts once.
    enqueue([this, stored = snapshot.storedForm()] { write(stored); });
}

bool SnapshotWriter::flush(double timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    enqueue([done] { done->set_value(); });
    return future.wait_for(std::chrono::duration<double>(timeout)) == std::future_status::ready;
}

} // namespace kestrane::ui

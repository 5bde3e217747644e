#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// Chunks of a text made on several threads and written to the file in order by one other thread,
// each as soon as it and those before it are made; a failure on either side stops the other. The
// chunks are made in a few buffers used in turn rather than one each: a maker takes a buffer once
// it is written, and waits while `window` chunks are made and not yet written, so a large text is
// made in memory that is already resident (fresh memory is what a large record costs most on a
// virtual machine).
class ChunkHandOver {
public:
    ChunkHandOver(std::size_t count, std::size_t window) : chunks_(count), window_(window) {}

    // A buffer to make chunk `chunk` in, once fewer than `window` chunks wait to be written;
    // nothing when the writing failed.
    std::optional<std::string> take(std::size_t chunk) {
        std::unique_lock held(lock_);
        changed_.wait(held, [&] { return failed_ || chunk < written_ + window_; });
        if (failed_) return std::nullopt;
        if (free_.empty()) return std::string();
        std::string buffer = std::move(free_.back());
        free_.pop_back();
        buffer.clear();
        return buffer;
    }
    void made(std::size_t chunk, std::string text) {
        update([&] { chunks_[chunk] = std::move(text); });
    }
    // The chunk once it is made; nothing when the making failed instead.
    const std::string* waitMade(std::size_t chunk) {
        std::unique_lock held(lock_);
        changed_.wait(held, [&] { return failed_ || chunks_[chunk].has_value(); });
        if (failed_) return nullptr;
        return &*chunks_[chunk];
    }
    // The chunk is written: its buffer makes a later one.
    void written(std::size_t chunk) {
        update([&] {
            free_.push_back(std::move(*chunks_[chunk]));
            chunks_[chunk].reset();
            ++written_;
        });
    }
    void fail() {
        update([&] { failed_ = true; });
    }

private:
    template <class Change> void update(Change&& change) {
        {
            std::lock_guard guard(lock_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> chunks_;
    std::vector<std::string> free_;
    std::size_t window_;
    std::size_t written_ = 0;
    bool failed_ = false;
};

} // namespace kestrane

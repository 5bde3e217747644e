#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrane {

// The result slots of one parallel map, one per input, shared by its workers. Allocated once at
// the input's size so workers never resize shared storage; the lock is held for one store only.
template <class T> class ConcurrentResults {
public:
    explicit ConcurrentResults(std::size_t count) : slots_(count) {}

    void set(std::size_t index, T value) {
        std::lock_guard guard(lock_);
        slots_[index].emplace(std::move(value));
    }

    // Every slot's value in input order. Only called once every slot has been filled.
    std::vector<T> values() {
        std::lock_guard guard(lock_);
        std::vector<T> out;
        out.reserve(slots_.size());
        for (auto& slot : slots_)
            out.push_back(std::move(*slot));
        return out;
    }

private:
    std::mutex lock_;
    std::vector<std::optional<T>> slots_;
};

} // namespace kestrane

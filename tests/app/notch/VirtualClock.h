#pragma once

#include "app/notch/IslandScheduling.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kestrane::testing {

// A scheduler whose time moves only when the test advances it; due actions run in time order (in
// the order made for equal times), each at its own moment.
class VirtualClock : public ui::IslandScheduling {
public:
    std::shared_ptr<ui::IslandScheduled> after(double seconds, std::function<void()> action) override {
        const auto key = std::make_pair(now_ + std::max(seconds, 0.0), next_++);
        pending_.emplace(key, std::move(action));
        return std::make_shared<ui::IslandScheduled>([this, key] { pending_.erase(key); });
    }

    double now() const { return now_; }
    std::size_t pendingCount() const { return pending_.size(); }

    void advance(double seconds) {
        const double until = now_ + seconds;
        while (!pending_.empty() && pending_.begin()->first.first <= until + 1e-9) {
            auto first = pending_.begin();
            now_ = std::max(now_, first->first.first);
            auto action = std::move(first->second);
            pending_.erase(first);
            action();
        }
        now_ = until;
    }

private:
    double now_ = 0;
    long next_ = 0;
    std::map<std::pair<double, long>, std::function<void()>> pending_;
};

} // namespace kestrane::testing

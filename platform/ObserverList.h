#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrane {

// Observers of one kind of change, each known by the token it was added under. Safe to use from
// several threads: `notify` calls the observers outside the list's lock, from a copy taken first,
// so an observer may add or remove observers while it is told; one removed meanwhile is not told.
template <class... Args> class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    // The token that removes the observer again; tokens are never 0 or negative and never reused.
    int add(Observer observer) {
        const std::lock_guard guard(lock_);
        const int token = ++lastToken_;
        byToken_.emplace(token, std::move(observer));
        return token;
    }

    // An unknown token (one removed already) changes nothing.
    void remove(int token) {
        const std::lock_guard guard(lock_);
        byToken_.erase(token);
    }

    // Tells every observer, in the order they were added.
    void notify(const Args&... args) const {
        std::vector<std::pair<int, Observer>> current;
        {
            const std::lock_guard guard(lock_);
            current.assign(byToken_.begin(), byToken_.end());
        }
        for (const auto& [token, observer] : current)
            if (stillThere(token)) observer(args...);
    }

private:
    bool stillThere(int token) const {
        const std::lock_guard guard(lock_);
        return byToken_.contains(token);
    }

    mutable std::mutex lock_;
    std::map<int, Observer> byToken_;
    int lastToken_ = 0;
};

} // namespace kestrane

/*
 * Lets the first call take the stored callback and run it after the lock is released.
 */
#include "safari/Once.h"

#include <utility>

namespace kestrane::safari {

Once::Once(std::function<void(bool)> action) : action_(std::move(action)) {}

void Once::operator()(bool value) {
    std::function<void(bool)> taken;
    {
        const std::lock_guard guard(lock_);
        taken = std::exchange(action_, nullptr);
    }
    // With the lock free, a callback that calls this object again finds it empty instead of
    // deadlocking.
    if (taken) taken(value);
}

} // namespace kestrane::safari

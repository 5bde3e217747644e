#pragma once

#include <functional>
#include <mutex>

namespace kestrane::safari {

// Runs a Boolean callback at most once, whichever of several racing callers comes first: the
// action is taken out under the lock and run outside it, every later call does nothing.
class Once {
public:
    explicit Once(std::function<void(bool)> action);

    void operator()(bool value);

private:
    std::mutex lock_;
    std::function<void(bool)> action_;
};

} // namespace kestrane::safari

/*
 * Keeps one process-wide atomic flag, false at start, that can be set here but not cleared.
 */
#include "engine/foundation/TestProcess.h"

#include <atomic>

namespace kestrane {

namespace {
std::atomic<bool> active{false};
}

bool TestProcess::isActive() noexcept {
    return active.load(std::memory_order_acquire);
}

void TestProcess::markActive() noexcept {
    active.store(true, std::memory_order_release);
}

} // namespace kestrane

#pragma once

#include "engine/privileged/PrivilegedService.h"

#include <memory>

namespace kestrane {

// The one process-wide handle to the privileged helper, absent until the app sets it (the helper
// daemon never does). Reads copy the handle out and writes replace it, each under one lock; no call
// into the service ever happens under that lock, so a slow helper never blocks other readers.
class Privileged {
public:
    // The current service, or null when the helper is off. The copy keeps the service alive for
    // as long as the caller uses it, even if the app clears the handle meanwhile.
    static std::shared_ptr<PrivilegedService> service();
    // Replaces the handle; null clears it.
    static void setService(std::shared_ptr<PrivilegedService> service);
};

} // namespace kestrane

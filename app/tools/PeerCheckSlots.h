#pragma once

namespace kestrane::ui {

// The identity checks in flight: a burst of connections beyond the limit is turned away, never
// queued. GUI thread only.
struct PeerCheckSlots {
    int limit = 4;
    int taken = 0;

    // Takes a slot; false when all are taken.
    bool take() {
        if (taken >= limit) return false;
        ++taken;
        return true;
    }
    void release() {
        if (taken > 0) --taken;
    }
};

} // namespace kestrane::ui

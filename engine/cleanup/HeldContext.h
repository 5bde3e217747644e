#pragma once

#include "engine/cleanup/RunningApps.h"
#include "engine/cleanup/ScanPlaces.h"

#include <memory>

namespace kestrane {

class ScanContext;

// A scan context as a model keeps it for its jobs: one shared, unchanging copy, its places and its
// running apps taken once. Made from a context where its type is known (the caller); a source that
// only reads these and hands the context on to the engine needs nothing more of it. Copies cost a
// reference count and may cross threads.
class HeldContext {
public:
    HeldContext(ScanContext context);
    // The real context of the running user (ScanContext::live), built anew on every call.
    static HeldContext live();

    const ScanContext& operator*() const { return *context_; }
    const ScanContext* operator->() const { return context_.get(); }
    const ScanPlaces& places() const { return *places_; }
    // The context's running apps (ScanContext::runningApps).
    const RunningApps& runningApps() const { return *runningApps_; }
    // Whether the context's privileged work goes through the helper (ScanContext::reachesHelper);
    // asked afresh, since the helper may come or go while the app runs.
    bool reachesHelper() const;

private:
    std::shared_ptr<const ScanContext> context_;
    std::shared_ptr<const ScanPlaces> places_;
    std::shared_ptr<const RunningApps> runningApps_;
};

} // namespace kestrane

#pragma once

#include "engine/cleanup/ScanPlaces.h"

#include <memory>

namespace kestrane {

class ScanContext;

// A scan context as a model keeps it for its jobs: one shared, unchanging copy and its places taken
// once. Made from a context where its type is known (the caller); a source that only reads the
// places and hands the context on to the engine needs nothing more of it. Copies cost a reference
// count and may cross threads.
class HeldContext {
public:
    HeldContext(ScanContext context);
    // The real context of the running user (ScanContext::live), built anew on every call.
    static HeldContext live();

    const ScanContext& operator*() const { return *context_; }
    const ScanContext* operator->() const { return context_.get(); }
    const ScanPlaces& places() const { return *places_; }

private:
    std::shared_ptr<const ScanContext> context_;
    std::shared_ptr<const ScanPlaces> places_;
};

} // namespace kestrane

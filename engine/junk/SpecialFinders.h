#pragma once

#include "engine/junk/JunkFinder.h"

#include <vector>

namespace kestrane {

// The registry of special finders: which finders exist, in which order, and how each is built
// from a scan context. It holds no state; every closure builds its finder afresh when it runs, so
// a re-check never reuses the finder (or the moment) of the scan.
struct SpecialFinders {
    // The age in days a project must have been left alone before its regenerable output is offered.
    static constexpr int minAgeDays = 90;

    // The finders in registry order, with fresh closures on every call.
    static std::vector<JunkFinder> all();
    static JunkFinder nodeModules();

    SpecialFinders() = delete;
};

} // namespace kestrane

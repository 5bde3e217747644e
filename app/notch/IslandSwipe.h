#pragma once

namespace kestrane::ui {

// One two-finger swipe measured in whole steps of 60 points of forward travel. Each step is reported
// once; travel backwards takes nothing back, and every new swipe counts from zero.
struct IslandSwipe {
    static constexpr double step = 60;

    double travel = 0;
    int given = 0;

    // Adds a signed travel increment; returns how many new steps it completed (never negative).
    int feed(double forward, bool began, bool ended);
};

} // namespace kestrane::ui

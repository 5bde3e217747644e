#pragma once

#include <string>

namespace kestrane {

// The small note under a task that tells whether running it helps now.
struct MaintenanceReading {
    enum class Kind {
        state,     // a neutral statement of the current state
        notNeeded, // the task would not help now
        caution,   // running it now has a cost
    };

    Kind kind = Kind::state;
    std::string text;

    // The text shown on screen.
    std::string line() const;

    bool operator==(const MaintenanceReading&) const = default;
};

} // namespace kestrane

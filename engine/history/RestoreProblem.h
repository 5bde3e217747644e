#pragma once

#include <string>

namespace kestrane {

// Why one recorded item cannot be put back, with the wording the history screen shows.
struct RestoreProblem {
    enum class Kind {
        deletedPermanently,
        neverRemoved,
        onlyLocalCopyReleased,
        newerVersion,
        alreadyRestored,
        locationUnknown,
        notMovedByApp,
        notInTrash,
        refusedBySafetyRules,
        originalOccupied,
        parentMissing,
        failed,
    };

    Kind kind = Kind::failed;
    // Only for `failed`: the system's text for the error the move back failed with.
    std::string message;

    static RestoreProblem of(Kind kind) { return {kind, {}}; }
    static RestoreProblem failedWith(std::string message) { return {Kind::failed, std::move(message)}; }

    std::string text() const;

    bool operator==(const RestoreProblem&) const = default;
};

} // namespace kestrane

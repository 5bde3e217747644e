#pragma once

#include "engine/foundation/SafetyPolicy.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/RestoreResult.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kestrane {

// The operations that change recorded clean-ups after the fact: putting trashed items back,
// withdrawing the record of an item the engine took back out of the Trash, and erasing the
// history. All but `problem` run under the history's lock and never change a newer-format file.
class HistoryRestore {
public:
    using Date = std::chrono::system_clock::time_point;

    // Moves the entry's trashed items (all, or those named by `itemIDs`) back to where they came
    // from, never replacing anything, and removes their info files (Trash::restore). Per-item problems are
    // reported in the result. Throws CleanupHistory::HistoryError (entryMissing, newerVersion,
    // unreadable), CleanupHistory::LockError, and RestoreWriteError when items came back but the
    // history could not be written.
    static RestoreResult restore(CleanupHistory& history, const std::string& entryID,
                                 const std::optional<std::set<std::string>>& itemIDs,
                                 const SafetyPolicy& policy, Date now);

    // Why the item cannot be put back now; nothing when it can. Takes no lock, writes nothing.
    static std::optional<RestoreProblem> problem(const CleanupHistory& history, const HistoryItem& item,
                                                 const SafetyPolicy& policy);

    // Drops the trashed items of the entry whose Trash path is exactly `trashPath`, and the entry
    // when it has none left. A missing file or entry does nothing.
    static void withdraw(CleanupHistory& history, const std::string& entryID, const std::string& trashPath);

    // Deletes the history file (a newer-format file stays and throws newerVersion).
    static void eraseRecord(CleanupHistory& history);
};

} // namespace kestrane

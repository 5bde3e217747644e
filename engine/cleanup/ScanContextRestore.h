#pragma once

#include "engine/history/HistoryEntry.h"
#include "engine/history/RestoreProblem.h"
#include "engine/history/RestoreResult.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// Puts the trashed items of one history entry back (all of them, or those named by `itemIDs`),
// checked against the context's home-side policy and stamped with the current time. Errors of the
// history pass through unchanged; a history that cannot be written after items came back throws
// RestoreWriteError, which carries what was put back.
RestoreResult restore(const ScanContext& context, const std::string& entryID,
                      const std::optional<std::set<std::string>>& itemIDs = std::nullopt);

// The context's history as its screen lists it, every item checked for whether it can be put back.
struct CheckedHistory {
    std::vector<HistoryEntry> entries; // newest first
    bool isFromNewerVersion = false;
    // Why an item cannot be put back, by item id; an item without a key can be.
    std::map<std::string, RestoreProblem> problems;
    std::vector<std::filesystem::path> setAsideFiles;
    // The description of the read's error; the entries are then empty.
    std::optional<std::string> error;
    // The error is the refusal of the history's folder (which folder and why): nothing was read,
    // and what the page shows already stays.
    bool folderRefused = false;
};
// Reads the history and checks every item against the context's home-side policy; a long history
// is checked in ranges on the engine's workers. Blocks; an unreadable history is told in `error`.
CheckedHistory readCheckedHistory(const ScanContext& context);

// Forgets every entry of the context's history (HistoryRestore::eraseRecord); throws its errors.
void eraseHistory(const ScanContext& context);

} // namespace kestrane

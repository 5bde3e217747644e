#pragma once

#include "engine/foundation/SafetyPolicy.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryEntry.h"
#include "engine/history/RestoreProblem.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace kestrane {

// Why a recorded item cannot be put back now; nothing when it can. Takes no lock and writes
// nothing. One check judges many items of a history in a row: what the folders they share (the
// Trash's items folder, the folders they came from) resolve to, whether they are links and
// whether they are there to put an item into is looked at once per check, so a long history costs
// about one look at each item. A check belongs to one thread; the history and the policy must
// outlive it.
class RestoreCheck {
public:
    RestoreCheck(const CleanupHistory& history, const SafetyPolicy& policy);

    std::optional<RestoreProblem> operator()(const HistoryItem& item);

private:
    bool isFolderToRestoreInto(const std::string& path);

    const SafetyPolicy& policy_;
    std::string trashFiles_;
    SafetyPolicy::Folders folders_;
    std::unordered_map<std::string, bool> restoreFolders_;
};

} // namespace kestrane

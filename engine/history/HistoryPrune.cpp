/*
 * Judges by the item's own fields first, and asks for the identity at its Trash path only if they
 * fit.
 */
#include "engine/history/HistoryPrune.h"

namespace kestrane {

bool HistoryPrune::stillInTrash(const HistoryItem& item) {
    if (item.outcome != HistoryItem::Outcome::trashed || item.restoredAt || !item.trashPath || !item.fileID)
        return false;
    const auto found = CleanupHistory::fileID(*item.trashPath);
    return found && *found == *item.fileID;
}

} // namespace kestrane

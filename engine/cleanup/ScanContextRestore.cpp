#include "engine/cleanup/ScanContextRestore.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/history/HistoryRestore.h"

#include <chrono>

namespace kestrane {

RestoreResult restore(const ScanContext& context, const std::string& entryID,
                      const std::optional<std::set<std::string>>& itemIDs) {
    return HistoryRestore::restore(*context.history, entryID, itemIDs, context.policy(),
                                   std::chrono::system_clock::now());
}

} // namespace kestrane

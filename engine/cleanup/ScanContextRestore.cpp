#include "engine/cleanup/ScanContextRestore.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/history/CleanupHistory.h"
#include "engine/history/HistoryChunks.h"
#include "engine/history/HistoryRestore.h"
#include "engine/history/RestoreCheck.h"
#include "platform/Error.h"

#include <chrono>
#include <exception>
#include <utility>

namespace kestrane {

namespace {

// A context may have no history (its removals then record nothing): reading it or putting
// something back says so instead of reaching through nothing.
constexpr const char* historyMissing = "Der Verlauf ist nicht verfügbar.";

// Items a worker checks in one go while the history is read.
constexpr std::size_t checkedPerRange = 2048;

} // namespace

CheckedHistory readCheckedHistory(const ScanContext& context) {
    CheckedHistory loaded;
    if (!context.history) {
        loaded.error = historyMissing;
        return loaded;
    }
    CleanupHistory& history = *context.history;
    try {
        CleanupHistory::Contents contents = history.contents();
        const SafetyPolicy policy = context.policy();
        // Each item as its entry and place there: items are made from their compact form when
        // checked.
        std::vector<std::pair<const HistoryItems*, std::size_t>> items;
        for (const HistoryEntry& entry : contents.entries)
            for (std::size_t i = 0; i < entry.items.size(); ++i)
                items.emplace_back(&entry.items, i);
        // Every item costs a few file-system calls: a long history is checked in ranges on the
        // engine's workers, each range with a check of its own.
        using Found = std::vector<std::pair<std::string, RestoreProblem>>;
        const auto ranges = HistoryChunks::of(items.size(), checkedPerRange);
        for (Found& found : HistoryChunks::inRanges(ranges, [&](std::size_t begin, std::size_t end) {
                 RestoreCheck check(history, policy);
                 Found problems;
                 for (std::size_t index = begin; index < end; ++index) {
                     const HistoryItem item = (*items[index].first)[items[index].second];
                     if (auto problem = check(item))
                         problems.emplace_back(item.id, std::move(*problem));
                     else if (contents.isFromNewerVersion)
                         problems.emplace_back(item.id,
                                               RestoreProblem::of(RestoreProblem::Kind::newerVersion));
                 }
                 return problems;
             }))
            for (auto& [id, problem] : found)
                loaded.problems.emplace(std::move(id), std::move(problem));
        loaded.entries = std::move(contents.entries);
        loaded.isFromNewerVersion = contents.isFromNewerVersion;
    } catch (const CleanupHistory::HistoryError& error) {
        loaded.error = error.what();
        loaded.isFromNewerVersion = error.kind() == CleanupHistory::HistoryError::Kind::newerVersion;
    } catch (const CleanupHistory::FolderRefused& error) {
        loaded.error = error.what();
        loaded.folderRefused = true;
    } catch (const std::exception& error) {
        loaded.error = error.what();
    }
    // Listed after the read, which may have set a file aside.
    loaded.setAsideFiles = history.setAsideFiles();
    return loaded;
}

void eraseHistory(const ScanContext& context) {
    if (!context.history) throw Error(historyMissing);
    HistoryRestore::eraseRecord(*context.history);
}

RestoreResult restore(const ScanContext& context, const std::string& entryID,
                      const std::optional<std::set<std::string>>& itemIDs) {
    if (!context.history) throw Error(historyMissing);
    return HistoryRestore::restore(*context.history, entryID, itemIDs, context.policy(),
                                   std::chrono::system_clock::now());
}

} // namespace kestrane

#include "engine/history/HistoryRestore.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/history/HistoryDecoder.h"
#include "engine/history/HistoryFileCache.h"
#include "engine/history/RestoreCheck.h"
#include "platform/HeldEntry.h"
#include "platform/Trash.h"
#include "shared/suitefiles/SuiteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <variant>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Kind = RestoreProblem::Kind;
using Outcome = HistoryItem::Outcome;

// The item in the Trash and the place it goes back to, both held: the move acts on the very folders
// that were walked without following a link, and only on the entry the history recorded.
std::variant<std::pair<HeldEntry, HeldEntry>, RestoreProblem> heldWayBack(const HistoryItem& item,
                                                                          const SafetyPolicy& policy) {
    const fs::path trashPath = *item.trashPath;
    auto inTrash = HeldEntry::reach(trashPath.parent_path(), {trashPath.filename().string()});
    auto* trashed = std::get_if<HeldEntry>(&inTrash);
    if (!trashed || FileID::ofStatus(trashed->status()) != *item.fileID)
        return RestoreProblem::of(Kind::notInTrash);
    const auto way = policy.heldWayOf(item.originalURL());
    if (!way) return RestoreProblem::of(Kind::refusedBySafetyRules);
    auto place = HeldEntry::reach(way->root, way->names, true);
    if (const auto* failure = std::get_if<HeldEntry::Failure>(&place)) {
        if (failure->kind == HeldEntry::Failure::Kind::link)
            return RestoreProblem::of(Kind::refusedBySafetyRules);
        return RestoreProblem::of(Kind::parentMissing);
    }
    if (std::get<HeldEntry>(place).present()) return RestoreProblem::of(Kind::originalOccupied);
    // A freed inode given to a new file may bring another item to the recorded name with the
    // recorded identity; the Trash's own record of where it came from then names another place
    // than the item's, be it the walked way back or the path as the history keeps it.
    if (const auto recorded = Trash::recordedPath(*trashed);
        recorded && *recorded != Trash::encodePath(std::get<HeldEntry>(place).path().string()) &&
        *recorded != Trash::encodePath(item.originalURL().lexically_normal().string()))
        return RestoreProblem::of(Kind::notInTrash);
    return std::pair{std::move(*trashed), std::move(std::get<HeldEntry>(place))};
}

CleanupHistory::Loaded loadCurrent(CleanupHistory& history) {
    auto loaded = history.load();
    if (loaded.isNewer) throw CleanupHistory::HistoryError::newerVersion();
    return loaded;
}

} // namespace

std::optional<RestoreProblem> HistoryRestore::problem(const CleanupHistory& history, const HistoryItem& item,
                                                      const SafetyPolicy& policy) {
    return RestoreCheck(history, policy)(item);
}

RestoreResult HistoryRestore::restore(CleanupHistory& history, const std::string& entryID,
                                      const std::optional<std::set<std::string>>& itemIDs,
                                      const SafetyPolicy& policy, Date now) {
    return history.locked(false, [&]() -> RestoreResult {
        auto loaded = loadCurrent(history);
        auto& entries = loaded.entries;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& candidate) {
            return candidate.id == entryID;
        });
        if (entry == entries.end()) throw CleanupHistory::HistoryError::entryMissing();

        RestoreResult result;
        HistoryItems& items = entry->items;
        if (itemIDs)
            for (const auto& id : *itemIDs) {
                bool known = false;
                for (std::size_t i = 0; i < items.size() && !known; ++i)
                    known = items.hasId(i, id);
                if (!known) ++result.unknownItemCount;
            }

        // Why each chosen item stayed in the Trash; nothing for one that came back.
        const auto putBack = [&](HistoryItem& item) -> std::optional<RestoreProblem> {
            if (auto found = problem(history, item, policy)) return found;
            auto way = heldWayBack(item, policy);
            if (auto* refusal = std::get_if<RestoreProblem>(&way)) return std::move(*refusal);
            const auto& [trashed, place] = std::get<std::pair<HeldEntry, HeldEntry>>(way);
            const int error = Trash::restore(trashed, place);
            if (error == EEXIST) return RestoreProblem::of(Kind::originalOccupied);
            if (error != 0) return RestoreProblem::failedWith(std::strerror(error));
            // As the file keeps it, so the answer equals what a later read gives.
            item.restoredAt = std::chrono::floor<std::chrono::seconds>(now);
            return std::nullopt;
        };
        // Each chosen item with its place in the entry, which takes its restore date.
        struct Chosen {
            std::size_t index;
            HistoryItem item;
        };
        std::vector<std::pair<Chosen, std::optional<RestoreProblem>>> outcomes;
        for (std::size_t i = 0; i < items.size(); ++i) {
            HistoryItem item = items[i];
            if (itemIDs && !itemIDs->contains(item.id)) continue;
            auto found = putBack(item);
            outcomes.emplace_back(Chosen{i, std::move(item)}, std::move(found));
        }
        // An item may lie in a folder that went to the Trash after it and has just come back: the
        // items still waiting for their folder are tried again while that brings any back.
        const auto cameBack = [](const auto& outcome) { return !outcome.second; };
        for (bool progress = std::any_of(outcomes.begin(), outcomes.end(), cameBack); progress;) {
            progress = false;
            for (auto& [item, found] : outcomes)
                if (found == RestoreProblem::of(Kind::parentMissing) && !(found = putBack(item.item)))
                    progress = true;
        }
        // An item that stayed is unchanged, as it was before the attempt.
        for (auto& [chosen, found] : outcomes) {
            if (found) {
                result.problems.push_back({std::move(chosen.item), std::move(*found)});
            } else {
                items.setRestoredAt(chosen.index, chosen.item.restoredAt);
                result.restored.push_back(std::move(chosen.item));
            }
        }

        if (result.restored.empty()) return result;
        try {
            history.write(entries);
        } catch (const std::exception& error) {
            // The files are back already; the caller must still learn which ones.
            throw RestoreWriteError(error.what(), std::move(result));
        }
        history.writeWidgetSummary(entries);
        return result;
    });
}

void HistoryRestore::withdraw(CleanupHistory& history, const std::string& entryID,
                              const std::string& trashPath) {
    history.locked(false, [&] {
        if (!history.hasFile()) return;
        auto loaded = loadCurrent(history);
        auto& entries = loaded.entries;
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& candidate) {
            return candidate.id == entryID;
        });
        if (entry == entries.end()) return;
        const auto before = entry->items.size();
        entry->items.eraseIf([&](const HistoryItem& item) {
            return item.outcome == Outcome::trashed && item.trashPath == trashPath;
        });
        if (entry->items.size() == before) return;
        if (entry->items.empty()) entries.erase(entry);
        history.write(entries);
        history.writeWidgetSummary(entries);
    });
}

void HistoryRestore::eraseRecord(CleanupHistory& history) {
    history.locked(false, [&] {
        if (!history.hasFile()) return;
        try {
            SuiteFile::Stamp ignored;
            const auto header = HistoryDecoder::decode(history.readFile(0, ignored));
            if (header.version && *header.version > CleanupHistory::formatVersion)
                throw CleanupHistory::HistoryError::newerVersion();
        } catch (const SuiteFile::IoError&) {
            // An unreadable file is erased all the same.
        }
        history.removeFile();
        history.writeWidgetSummary({});
    });
}

} // namespace kestrane

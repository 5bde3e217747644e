#include "engine/cleanup/Cleaner.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "platform/TrashError.h"

#include <exception>
#include <sys/stat.h>
#include <utility>
#include <variant>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Whether the walk met the entry the scan met (an item without an identity is taken as it is now:
// it was chosen or confirmed right before this removal).
bool isTheScannedEntry(const ScanItem& item, const HeldEntry& entry) {
    const auto& identity = item.identity();
    if (!identity) return true;
    if (identity->item != entry.identity()) return false;
    return !identity->folder || *identity->folder == entry.folderIdentity();
}

// Why the item stayed, its name set into the sentence as every name from outside is.
std::string failureText(const std::string& name, int code) {
    return Trash::failureText(UnicodeText::isolated(name), code);
}

} // namespace

Cleaner::Cleaner(SafetyPolicy policy, MoveToTrash trash)
    : policy_(std::move(policy)), moveToTrash_(trash ? std::move(trash) : desktopTrash(policy_.home())) {}

Cleaner::MoveToTrash Cleaner::desktopTrash(fs::path home) {
    return [home = std::move(home)](const HeldEntry& entry) -> std::optional<fs::path> {
        return Trash::moveToTrash(entry, home);
    };
}

CleanupResult Cleaner::clean(const std::vector<ScanItem>& items,
                             const std::vector<fs::path>& experimental) const {
    const SafetyPolicy policy = policy_.allowing(experimental);
    CleanupResult result;
    SafetyPolicy::Folders folders;
    for (const ScanItem& item : items) {
        const auto way = policy.heldWayOf(item.url());
        if (!way) {
            result.refused.push_back(item);
            continue;
        }
        auto reached = HeldEntry::reach(way->root, way->names);
        if (const auto* failure = std::get_if<HeldEntry::Failure>(&reached)) {
            using Kind = HeldEntry::Failure::Kind;
            if (failure->kind == Kind::missing)
                result.alreadyGone.push_back(item);
            else if (failure->kind == Kind::unreadable)
                result.failed.push_back(FailedItem{item, failureText(item.url().filename(), failure->error)});
            else
                result.refused.push_back(item); // a link or a file where the scan met a folder
            continue;
        }
        const HeldEntry& entry = std::get<HeldEntry>(reached);
        if (!policy.canRemoveWalked(way->judged, S_ISLNK(entry.status().st_mode), folders)) {
            result.refused.push_back(item);
            continue;
        }
        // Another entry at its place stays untouched, and the user is told why.
        if (!isTheScannedEntry(item, entry)) {
            result.failed.push_back(FailedItem{item, failureText(entry.name(), Trash::changedCode)});
            continue;
        }
        std::optional<fs::path> placed;
        std::optional<std::string> error;
        bool changed = false;
        try {
            placed = moveToTrash_(entry);
        } catch (const TrashError& failure) {
            changed = failure.code() == Trash::changedCode;
            error = failureText(entry.name(), failure.code());
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "Unbekannter Fehler.";
        }
        if (error) {
            // An item that vanished since the scan is not a failure; anything still there is.
            if (!changed && entry.gone()) {
                result.alreadyGone.push_back(item);
            } else {
                result.failed.push_back(FailedItem{item, std::move(*error)});
            }
            continue;
        }
        std::optional<TrashPlacement> placement;
        if (placed) placement = TrashPlacement{*placed, CleanupHistory::fileID(*placed)};
        result.addTrashed(item, std::move(placement));
    }
    return result;
}

} // namespace kestrane

#include "engine/cleanup/Cleaner.h"

#include "engine/cleanup/CleanupHistory.h"
#include "platform/Trash.h"

#include <cerrno>
#include <exception>
#include <sys/stat.h>
#include <utility>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Whether nothing is at the path any more; a dangling link still counts as there.
bool isGone(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

Cleaner::Cleaner(SafetyPolicy policy, MoveToTrash trash)
    : policy_(std::move(policy)), moveToTrash_(trash ? std::move(trash) : desktopTrash(policy_.home())) {}

Cleaner::MoveToTrash Cleaner::desktopTrash(fs::path home) {
    return [home = std::move(home)](const fs::path& item) -> std::optional<fs::path> {
        return Trash::moveToTrash(item, home);
    };
}

CleanupResult Cleaner::clean(const std::vector<ScanItem>& items,
                             const std::vector<fs::path>& experimental) const {
    const SafetyPolicy policy = policy_.allowing(experimental);
    CleanupResult result;
    for (const ScanItem& item : items) {
        if (!policy.canRemove(item.url())) {
            result.refused.push_back(item);
            continue;
        }
        std::optional<fs::path> placed;
        std::optional<std::string> error;
        try {
            placed = moveToTrash_(item.url());
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "Unbekannter Fehler.";
        }
        if (error) {
            // An item that vanished since the scan is not a failure; anything still there is.
            if (isGone(item.url())) {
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

#include "engine/history/RestoreCheck.h"

#include "engine/foundation/CanonicalPath.h"
#include "platform/Trash.h"

#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Kind = RestoreProblem::Kind;
using Outcome = HistoryItem::Outcome;

bool isFolderNow(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder part of a path as the policy splits it: trailing slashes dropped, then up to the
// last slash.
std::string policyParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

RestoreCheck::RestoreCheck(const CleanupHistory& history, const SafetyPolicy& policy)
    : policy_(policy), trashFiles_(CanonicalPath::of(Trash::itemsFolder(history.trashFolder()))) {}

bool RestoreCheck::isFolderToRestoreInto(const std::string& path) {
    auto found = restoreFolders_.find(path);
    if (found == restoreFolders_.end()) found = restoreFolders_.emplace(path, isFolderNow(path)).first;
    return found->second;
}

std::optional<RestoreProblem> RestoreCheck::operator()(const HistoryItem& item) {
    if (!item.outcome) return RestoreProblem::of(Kind::newerVersion);
    switch (*item.outcome) {
    case Outcome::deleted:
        return RestoreProblem::of(Kind::deletedPermanently);
    case Outcome::refused:
    case Outcome::failed:
    case Outcome::notReleased:
        return RestoreProblem::of(Kind::neverRemoved);
    case Outcome::released:
        return RestoreProblem::of(Kind::onlyLocalCopyReleased);
    case Outcome::trashed:
        break;
    }
    if (item.restoredAt) return RestoreProblem::of(Kind::alreadyRestored);
    if (!item.trashPath || !item.fileID) return RestoreProblem::of(Kind::locationUnknown);
    const fs::path trashPath = *item.trashPath;
    // Only items this app put straight into the items folder of the history's Trash; another
    // volume's Trash is out of reach.
    if (folders_.canonical(trashPath.parent_path().string()) != trashFiles_)
        return RestoreProblem::of(Kind::notMovedByApp);
    const auto found = CleanupHistory::fileID(trashPath);
    if (!found || *found != *item.fileID) return RestoreProblem::of(Kind::notInTrash);
    const fs::path original = item.originalURL();
    // An item straight in the home may be one of its experimental entries, which the policy lets
    // go of only when asked for by name; below the home it judges alike either way.
    const bool inHome = folders_.canonical(policyParentOf(original.string())) == policy_.home().string();
    if (!(inHome ? policy_.allowing({original}) : policy_).canRemove(original, folders_))
        return RestoreProblem::of(Kind::refusedBySafetyRules);
    struct stat info {};
    if (::lstat(original.c_str(), &info) == 0) return RestoreProblem::of(Kind::originalOccupied);
    if (!isFolderToRestoreInto(original.parent_path().string()))
        return RestoreProblem::of(Kind::parentMissing);
    return std::nullopt;
}

} // namespace kestrane

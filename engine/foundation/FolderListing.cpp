/*
 * Lists and walks folders through HeldFolder handles. The two flat listings collect from one
 * handle, while walk opens the top folder by path and gives it to walkHeld, which recurses through
 * each parent's handle. A completeness flag per level carries a failure back up.
 */
#include "engine/foundation/FolderListing.h"

#include <cerrno>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

bool walkHeld(const HeldFolder& folder, const FolderListing::Visit& visit, bool skipUnreadable) {
    bool complete = true;
    const bool listed = folder.list([&](const std::string& name, HeldFolder::Kind kind) {
        // The callback has no result to end the listing with, so entries after a failure are
        // passed over unvisited.
        if (!complete) return;
        if (!visit(folder.path() / name, kind) || kind != HeldFolder::Kind::folder) return;
        // Cleared so that an EACCES left by an earlier call is not taken for this open's failure.
        errno = 0;
        const auto inner = folder.child(name);
        if (inner) {
            complete = walkHeld(*inner, visit, skipUnreadable);
        } else if (!(skipUnreadable && errno == EACCES)) {
            complete = false;
        }
    });
    return listed && complete;
}

} // namespace

bool FolderListing::names(const fs::path& folder, std::vector<std::string>& names) {
    const auto held = HeldFolder::open(folder);
    return held && held->list([&](const std::string& name, HeldFolder::Kind) { names.push_back(name); });
}

std::vector<fs::path> FolderListing::entries(const fs::path& folder) {
    std::vector<fs::path> found;
    if (const auto held = HeldFolder::open(folder))
        held->list([&](const std::string& name, HeldFolder::Kind) { found.push_back(folder / name); });
    return found;
}

bool FolderListing::walk(const fs::path& folder, const Visit& visit, bool skipUnreadable) {
    const auto held = HeldFolder::open(folder);
    return held && walkHeld(*held, visit, skipUnreadable);
}

} // namespace kestrane

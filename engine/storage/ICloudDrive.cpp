/*
 * Finds the local folders that belong to iCloud Drive and explains why the main one cannot be
 * examined. locate collects candidates in a fixed order, keeps those whose canonical path lies
 * where it is expected, and gathers places it could not read beside the roots. Home and sync state
 * come from the derived class through home and isSyncedFolder; nothing is cached between calls.
 */
#include "engine/storage/ICloudDrive.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderListing.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr const char* cloudDocsName = "com~apple~CloudDocs";

// The names in a folder, sorted; nothing with `error` set when it cannot be read to its end.
std::optional<std::vector<std::string>> namesIn(const fs::path& folder, std::error_code& error) {
    std::vector<std::string> names;
    // Cleared first so that a failure cannot be reported with an errno left over from earlier; if
    // the listing fails without setting one, EIO is used.
    errno = 0;
    if (!FolderListing::names(folder, names)) {
        error.assign(errno != 0 ? errno : EIO, std::generic_category());
        return std::nullopt;
    }
    // Gives the app containers a stable order, whatever order the file system lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

fs::path ICloudDrive::mobileDocuments() const {
    return home() / "Library" / "Mobile Documents";
}

fs::path ICloudDrive::cloudDocs() const {
    return mobileDocuments() / cloudDocsName;
}

ICloudDrive::Located ICloudDrive::locate() const {
    const std::string homePath = CanonicalPath::of(home());
    const std::string mobile = CanonicalPath::of(mobileDocuments());
    Located found;
    const auto consider = [&found](const fs::path& folder) {
        const ICloudFolderState state = ICloudFolderState::of(folder);
        if (state.kind == ICloudFolderState::Kind::folder)
            found.roots.push_back(folder);
        else if (state.kind == ICloudFolderState::Kind::unreadable)
            found.unreadable.push_back({folder, state.message});
    };
    // A Mobile Documents folder redirected by a link is not examined at all.
    if (mobile == homePath + "/Library/Mobile Documents") {
        consider(cloudDocs());
        std::error_code error;
        if (const auto names = namesIn(mobileDocuments(), error)) {
            for (const std::string& name : *names)
                if (!name.starts_with('.') && name != cloudDocsName)
                    consider(mobileDocuments() / name / "Documents");
        } else if (ICloudFolderState::of(mobileDocuments()).kind != ICloudFolderState::Kind::missing) {
            // Reached only when the listing failed although something stands there; a missing
            // folder simply means there are no containers.
            found.unreadable.push_back({mobileDocuments(), error.message()});
        }
        // A container whose Documents folder leads out of Mobile Documents is dropped silently.
        std::vector<fs::path> inside;
        for (const fs::path& root : found.roots) {
            const std::string canonical = CanonicalPath::of(root);
            // The added slash keeps out a sibling whose name merely begins with "Mobile
            // Documents". The canonical form is stored, which the duplicate check below relies on.
            if (canonical.starts_with(mobile + "/")) inside.emplace_back(canonical);
        }
        found.roots = std::move(inside);
    }
    // Desktop and Documents are roots only while they are synced, and only in their own place.
    for (const char* name : {"Desktop", "Documents"}) {
        const fs::path folder = home() / name;
        std::error_code error;
        const auto status = fs::symlink_status(folder, error);
        // Tested before the error, because a missing path may set the error code as well and would
        // then be listed as unreadable.
        if (status.type() == fs::file_type::not_found) continue;
        if (error) {
            found.unreadable.push_back({folder, error.message()});
            continue;
        }
        // The status does not follow a final link, so a linked Desktop or Documents is skipped
        // here.
        if (status.type() != fs::file_type::directory) continue;
        const std::string canonical = CanonicalPath::of(folder);
        if (canonical != homePath + "/" + name) continue;
        const auto synced = isSyncedFolder(folder);
        if (!synced)
            found.unreadable.push_back({folder, "iCloud-Status nicht lesbar"});
        else if (*synced)
            found.roots.emplace_back(canonical);
    }
    // Two container names can resolve to the same folder when one is a link to the other. The
    // first occurrence stays, which preserves the order.
    std::set<std::string> seen;
    std::vector<fs::path> unique;
    for (const fs::path& root : found.roots)
        if (seen.insert(root.string()).second) unique.push_back(root);
    found.roots = std::move(unique);
    return found;
}

std::optional<ICloudUnavailable> ICloudDrive::folderUnavailability() const {
    using Kind = ICloudUnavailable::Kind;
    const ICloudFolderState state = ICloudFolderState::of(cloudDocs());
    switch (state.kind) {
    case ICloudFolderState::Kind::missing:
        return ICloudUnavailable::of(Kind::folderMissing);
    case ICloudFolderState::Kind::unreadable:
        return ICloudUnavailable::noAccessWith(state.message);
    case ICloudFolderState::Kind::folder:
    case ICloudFolderState::Kind::notAFolder:
        break;
    }
    const std::string expected =
        CanonicalPath::of(home()) + "/Library/Mobile Documents/" + std::string(cloudDocsName);
    // Checked before the notAFolder case: a link leading elsewhere is reported as outsideLibrary,
    // while a plain file in the right place ends as folderMissing.
    if (CanonicalPath::of(cloudDocs()) != expected) return ICloudUnavailable::of(Kind::outsideLibrary);
    if (state.kind == ICloudFolderState::Kind::notAFolder) return ICloudUnavailable::of(Kind::folderMissing);
    return std::nullopt;
}

} // namespace kestrane

/*
 * Decides whether a bundle identifier belongs to an installed app by reading folders on the spot.
 * The object holds just two folder lists and caches nothing, so an answer is as fresh as the disk.
 * A query is first matched against desktop entry file names, then against the identifiers inside
 * app bundles, which means opening a property list for each app looked at.
 */
#include "engine/uninstaller/LaunchServices.h"

#include "engine/foundation/FolderListing.h"
#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "platform/UserFolders.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view desktopSuffix = ".desktop";

// Only identifiers that could be a single file name pass; a slash, a NUL byte, "." or ".." ends
// the lookup before a folder is read.
bool isPlainName(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos && UnicodeText::isValidUtf8(id);
}

} // namespace

LaunchServices::LaunchServices(std::vector<fs::path> applicationEntryFolders,
                               std::vector<fs::path> appFolders)
    : entryFolders_(std::move(applicationEntryFolders)), appFolders_(std::move(appFolders)) {}

LaunchServices LaunchServices::live() {
    std::vector<fs::path> entries{UserHome::dataHome() / "applications"};
    for (const fs::path& folder : UserFolders::dataFolders())
        entries.push_back(folder / "applications");
    return LaunchServices(std::move(entries), {"/Applications", UserHome::url() / "Applications"});
}

bool LaunchServices::knows(std::string_view bundleID) const {
    if (!isPlainName(bundleID)) return false;
    for (const fs::path& folder : entryFolders_) {
        std::vector<std::string> names;
        FolderListing::names(folder, names);
        for (const std::string& name : names) {
            // The suffix must match in exact case, while the rest may differ: "Org.Demo.desktop"
            // leaves "Org.Demo", which matches "org.demo".
            if (!std::string_view(name).ends_with(desktopSuffix)) continue;
            const std::string_view id = std::string_view(name).substr(0, name.size() - desktopSuffix.size());
            if (UnicodeText::isValidUtf8(id) && UnicodeText::equalIgnoringCase(id, bundleID)) return true;
        }
    }
    return bundle(bundleID).has_value();
}

std::optional<fs::path> LaunchServices::bundle(std::string_view bundleID) const {
    if (!isPlainName(bundleID)) return std::nullopt;
    for (const fs::path& folder : appFolders_) {
        for (const fs::path& app : FolderListing::entries(folder)) {
            if (app.extension() != ".app") continue;
            const auto id =
                PropertyListFile::string((app / "Contents/Info.plist").string(), "CFBundleIdentifier");
            // Text from disk is checked as UTF-8 before comparing, as the queried identifier was;
            // a bundle without an identifier is passed over.
            if (id && UnicodeText::isValidUtf8(*id) && UnicodeText::equalIgnoringCase(*id, bundleID))
                return app;
        }
    }
    return std::nullopt;
}

bool LaunchServices::knowsApp(const std::string& bundleID) {
    return live().knows(bundleID);
}

} // namespace kestrane

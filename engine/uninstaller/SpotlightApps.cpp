/*
 * Gathers what counts as installed from two sources, the apps found by scanning and those the
 * search index reports through mdfind. The tool's output is parsed into identifiers, locations and
 * the map between them; the other functions check that answer against the scan, collect app names
 * from both, and add the identifiers of bundles nested inside apps. A query that fails gives the
 * empty value, which spotlightCovers rejects.
 */
#include "engine/uninstaller/SpotlightApps.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/InstalledApp.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/NameText.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <csignal>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

std::map<fs::path, std::string> SpotlightApps::locations(const std::vector<InstalledApp>& apps) const {
    std::map<fs::path, std::string> map = bundleIDsByURL;
    // Assigning overwrites the reported identifier for the same location; emplace would keep it.
    for (const InstalledApp& app : apps)
        map[app.url] = app.bundleID;
    return map;
}

SpotlightApps AppCatalog::spotlightApps(const fs::path& mdfind, double limit, std::stop_token stop) {
    ToolCommand command;
    command.executable = mdfind;
    command.arguments = {"-attr", "kMDItemCFBundleIdentifier",
                         "kMDItemContentType == 'com.apple.application-bundle'"};
    ToolProcess tool(command, false, SIGKILL);
    const ToolProcess::Result result = tool.run(ToolProcess::Seconds(limit), stop);
    // Partial output of a tool that was ended early is discarded, since a cut list would make
    // installed apps look absent.
    if (result.ending.kind != ToolProcess::Ending::Kind::exited) return {};
    const std::string marker = "kMDItemCFBundleIdentifier = ";
    SpotlightApps apps;
    // Held in a variable because the lines are views into it.
    const std::string text = result.text();
    for (const std::string_view line : TextSplit::lines(text)) {
        // A line such as "/Apps/Notes.app   kMDItemCFBundleIdentifier = com.example.notes" is
        // split at the marker into path and identifier. With "(null)" the location is still
        // recorded, but no identifier.
        const std::size_t at = line.find(marker);
        if (at == std::string_view::npos) continue;
        const std::string identifier =
            std::string(UnicodeText::trimmedBlanks(line.substr(at + marker.size())));
        const std::string path = std::string(UnicodeText::trimmedBlanks(line.substr(0, at)));
        const bool known = identifier != "(null)";
        if (known) apps.bundleIDs.insert(identifier);
        if (!path.empty() && path.front() == '/') {
            apps.urls.emplace_back(path);
            if (known) apps.bundleIDsByURL[fs::path(path)] = identifier;
        }
    }
    return apps;
}

bool AppCatalog::spotlightCovers(const std::vector<InstalledApp>& apps, const std::set<std::string>& known) {
    // Without this, an empty scan would count as covered by an index that reported nothing, as
    // all_of is true for an empty range.
    if (known.empty()) return false;
    return std::all_of(apps.begin(), apps.end(),
                       [&](const InstalledApp& app) { return known.count(app.bundleID); });
}

std::set<std::string> AppCatalog::names(const std::vector<InstalledApp>& apps,
                                        const SpotlightApps& spotlight) {
    std::set<std::string> names;
    for (const InstalledApp& app : apps) {
        names.insert(app.name);
        // The bundle's file name may differ from the app's own name, so both are collected.
        names.insert(app.url.stem().string());
    }
    for (const fs::path& url : spotlight.urls)
        names.insert(url.stem().string());
    return names;
}

std::set<std::string> AppCatalog::orphanOwners(const std::vector<fs::path>& appURLs,
                                               const std::set<std::string>& known, std::stop_token stop) {
    std::set<std::string> paths;
    for (const fs::path& url : appURLs)
        paths.insert(url.lexically_normal().string());
    // Apps inside another listed app are left out, since walking the outer one reaches them too.
    std::vector<std::string> outermost;
    for (const std::string& path : paths)
        if (std::none_of(paths.begin(), paths.end(), [&](const std::string& other) {
                // The slash is part of the comparison: /Apps/A.app/B.app lies inside /Apps/A.app,
                // /Apps/A.app2 does not.
                return path.size() > other.size() && path.compare(0, other.size() + 1, other + "/") == 0;
            }))
            outermost.push_back(path);
    std::set<std::string> result = known;
    for (const std::string& path : outermost) {
        FolderListing::walk(
            path,
            [&](const fs::path& item, HeldFolder::Kind kind) {
                if (stop.stop_requested()) return false;
                const std::string name = item.filename().string();
                if (!name.empty() && name.front() == '.') return false; // hidden: not gone into
                if (kind == HeldFolder::Kind::folder &&
                    nestedBundleExtensions().count(loweredExtension(item)))
                    if (const auto identifier = bundleIdentifier(item)) result.insert(*identifier);
                // Nested bundles are entered as well, so a helper inside a helper is found.
                return true;
            },
            true);
        // A stopped walk returns what was gathered so far, so the caller must ask the token before
        // taking the set as complete.
        if (stop.stop_requested()) return result;
    }
    return result;
}

} // namespace kestrane

/*
 * Loads the LaunchServices preference into two sets, app paths and bundle identifiers, and answers
 * a query when either set holds the app. The home constructor reads and parses the file and passes
 * its root to read(); if reading or parsing fails, both sets stay empty. Stored and queried values
 * go through the same lower-casing and path normalizing, so a change to either must apply to both
 * sides or lookups stop matching.
 */
#include "engine/maintenance/RosettaPreference.h"

#include "engine/foundation/BoundedFile.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UnicodeText.h"

namespace kestrane {

namespace fs = std::filesystem;

namespace {} // namespace

std::string RosettaPreference::normalized(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    // lexically_normal() keeps a trailing slash, which would make "/Apps/A.app/" differ from
    // "/Apps/A.app". The size test preserves the root "/".
    if (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return UnicodeText::lower(text);
}

RosettaPreference::RosettaPreference(const std::set<std::string>& given, std::set<std::string> ids)
    : bundleIDs(std::move(ids)) {
    for (const std::string& path : given)
        paths.insert(normalized(path));
}

RosettaPreference::RosettaPreference(const fs::path& home, const BookmarkResolver& resolve) {
    const fs::path file =
        home / "Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist";
    const auto contents = BoundedFile::read(file, false, PropertyListFile::largestFile);
    if (!contents.bytes) return;
    const auto document = PropertyListFile::parse(*contents.bytes);
    if (!document) return;
    *this = read(document->root(), resolve);
}

RosettaPreference RosettaPreference::read(const PropertyListFile::Value& root,
                                          const BookmarkResolver& resolve) {
    std::set<std::string> paths;
    std::set<std::string> ids;
    for (const auto& [key, value] : root.entries()) {
        if (!key.starts_with("Architectures for") && key != "LSArchitecturesForX86_64") continue;
        for (const auto& [bundleID, list] : value.entries()) {
            const auto elements = list.elements();
            bool marked = false;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                const auto text = elements[i].string();
                if (text != "x86_64" && text != "i386") continue;
                marked = true;
                // The list is flat, with a bookmark just before its architecture: in [bookmark,
                // "x86_64"] index 1 marks the bundle and index 0 is resolved. An architecture at
                // index 0 has no predecessor but still marks the bundle.
                if (i == 0) continue;
                if (const auto bookmark = elements[i - 1].data())
                    if (const auto path = resolve(*bookmark)) paths.insert(*path);
            }
            // The identifier is kept even when no bookmark resolves, so with liveResolver()
            // matching rests on identifiers alone.
            if (marked && !bundleID.empty()) ids.insert(UnicodeText::lower(bundleID));
        }
    }
    return RosettaPreference(paths, std::move(ids));
}

RosettaPreference::BookmarkResolver RosettaPreference::liveResolver() {
    return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

bool RosettaPreference::prefersRosetta(const fs::path& app, const std::string& bundleID) const {
    if (bundleIDs.contains(UnicodeText::lower(bundleID))) return true;
    if (paths.contains(normalized(app.string()))) return true;
    // The canonical form is tried last, so an app given under another spelling of its path can
    // still match.
    return paths.contains(normalized(CanonicalPath::of(app)));
}

} // namespace kestrane

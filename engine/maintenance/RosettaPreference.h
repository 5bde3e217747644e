#pragma once

#include "engine/foundation/PropertyListFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kestrane {

// The apps the user set to open using Rosetta, from the per-user LaunchServices preference.
// Immutable once read; any thread.
struct RosettaPreference {
    // Turns a stored bookmark into the path it names, without touching the file system; nothing
    // when it names none. This machine has no bookmark format, so the live one answers nothing.
    using BookmarkResolver = std::function<std::optional<std::string>(const std::string& bookmark)>;

    // Standardized, lower-cased paths.
    std::set<std::string> paths;
    // Lower-cased bundle identifiers.
    std::set<std::string> bundleIDs;

    RosettaPreference() = default;
    RosettaPreference(const std::set<std::string>& paths, std::set<std::string> bundleIDs);
    // Reads "Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist" of the
    // home; a missing or unreadable file prefers nothing.
    explicit RosettaPreference(const std::filesystem::path& home,
                               const BookmarkResolver& resolve = liveResolver());

    static RosettaPreference read(const PropertyListFile::Value& root, const BookmarkResolver& resolve);
    static BookmarkResolver liveResolver();

    bool prefersRosetta(const std::filesystem::path& app, const std::string& bundleID) const;
    // A path made standard (".", ".." and doubled separators gone) and lower-cased.
    static std::string normalized(const std::string& path);
};

} // namespace kestrane

#pragma once

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/ScanCategory.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

struct ScanPlaces;

// Launch property lists in the user's own launch folders whose program is gone, that name no
// program, or that are no readable property list. Every read failure counts as not broken.
struct BrokenLaunchItemsFinder {
    using Path = std::filesystem::path;

    static constexpr std::string_view categoryID = "brokenLaunchItems";
    static const std::string& title();
    static const std::vector<std::string>& folders();

    Path home;
    std::vector<Path> appFolders;

    static BrokenLaunchItemsFinder in(const ScanPlaces& places);

    ScanCategory scan() const;
    std::function<bool(const Path&)> offeredNow() const;
    std::vector<Path> brokenPlists() const;
    // The privileged helper tools the installed apps declare.
    std::set<std::string> declaredHelpers() const;
    bool isBroken(const Path& url, const std::set<std::string>& helpers) const;

    static bool namesBundleProgram(const PropertyListFile::Value& root);
    static std::optional<std::string> program(const PropertyListFile::Value& root, const std::string& home);
    // Whether the absence of a path can be trusted: no dangling link on the way, and the nearest
    // existing folder above it may be listed.
    static bool isVisiblyMissing(const std::string& path);
};

// Preference files of apps (never the system's own) that no property-list reader can parse.
struct BrokenPreferencesFinder {
    using Path = std::filesystem::path;

    static constexpr std::string_view categoryID = "brokenPreferences";
    static const std::string& title();

    Path home;

    ScanCategory scan() const;
    std::function<bool(const Path&)> offeredNow() const;
    std::vector<Path> brokenFiles() const;
    static bool isBroken(const Path& url);
};

} // namespace kestrane

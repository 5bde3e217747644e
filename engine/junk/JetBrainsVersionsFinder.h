#pragma once

#include "engine/foundation/PropertyListFile.h"
#include "engine/foundation/ScanCategory.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

struct ScanPlaces;

// The settings, cache and log folders of JetBrains IDE versions that a newer version of the same
// product replaced. Never a version that is installed or running; an old settings folder only
// when the newest one already holds identical copies of the user's own work from it. While it
// cannot tell which versions run, it offers nothing and says why.
struct JetBrainsVersionsFinder {
    using Path = std::filesystem::path;
    // The Info.plist dictionary of an app bundle, or nothing.
    using InfoReader = std::function<std::optional<PropertyListFile::Document>(const Path&)>;

    struct Blocker {
        enum class Kind { app, processesUnknown };
        Kind kind = Kind::processesUnknown;
        std::string name; // the app's name, for an app
        friend bool operator==(const Blocker&, const Blocker&) = default;
    };

    struct Folder {
        Path url;
        std::string product;
        std::string version;
    };

    static constexpr std::string_view categoryID = "jetBrainsOldVersions";
    static const std::string& title();
    static const std::vector<std::string>& roots();
    static const std::vector<std::string>& ownWorkFolders();

    Path home;
    std::set<std::string> keptVersions;
    std::optional<Blocker> blocker;

    static JetBrainsVersionsFinder in(const ScanPlaces& places);
    static JetBrainsVersionsFinder finder(const Path& home, const std::vector<Path>& appFolders,
                                          const std::set<std::string>& installed,
                                          const std::optional<std::vector<std::string>>& running,
                                          const InfoReader& info = infoOfApp);
    static std::optional<PropertyListFile::Document> infoOfApp(const Path& bundle);
    static std::optional<std::string> version(const PropertyListFile::Value& info);
    static std::vector<Path> appBundles(const Path& folder, int depth);
    static std::pair<std::set<std::string>, std::optional<Blocker>>
    runningVersions(const std::optional<std::vector<std::string>>& paths,
                    const std::set<std::string>& products, const InfoReader& info);
    static bool mayBeIDE(const Path& bundle, const std::set<std::string>& products);
    static std::set<std::string> ownWork(const Path& folder);

    std::vector<Folder> folders() const;
    std::vector<Folder> replaced() const;
    ScanCategory scan() const;
    std::optional<std::string> blockedReason() const;
    std::function<bool(const Path&)> offeredNow() const;
};

} // namespace kestrane

/*
 * Decides whether a folder is the top of a managed tree, from its name, its extension, one fixed
 * place below the home and the entries it holds. Both forms of isRoot share these tests and differ
 * in how entries are looked up; enclosingRoot applies them to a path and its parents.
 */
#include "engine/storage/ManagedTree.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/PackageTable.h"
#include "engine/storage/FolderOpening.h"

#include <sys/stat.h>

namespace kestrane {

namespace {

// Gives the whole text when there is no slash, and an empty view when the path ends in one.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

const std::set<std::string>& ManagedTree::names() {
    static const std::set<std::string> set = {
        "node_modules", "bower_components", "site-packages", "dist-packages", "venv",
        "Pods",         "Carthage",         "DerivedData",   "vendor"};
    return set;
}

const std::set<std::string>& ManagedTree::extensions() {
    static const std::set<std::string> set = {"xcassets", "xcodeproj", "xcworkspace", "playground"};
    return set;
}

const std::vector<std::string>& ManagedTree::markerEntries() {
    static const std::vector<std::string> list = {".git",
                                                  "conda-meta",
                                                  "pyvenv.cfg",
                                                  "Music Library.musiclibrary",
                                                  "TV Library.tvlibrary",
                                                  "iTunes Library.itl"};
    return list;
}

const std::vector<std::string>& ManagedTree::projectManifests() {
    static const std::vector<std::string> list = {
        "package.json",  "Package.swift", "Cargo.toml", "go.mod",       "pyproject.toml",   "setup.py",
        "composer.json", "Gemfile",       "pom.xml",    "build.gradle", "build.gradle.kts", "CMakeLists.txt"};
    return list;
}

// The tests on the text come first, so `has`, which may go to the disk, is called only when they
// do not decide.
bool ManagedTree::isRoot(std::string_view folder, std::string_view canonicalHome,
                         const std::function<bool(const std::string&)>& has) {
    const auto name = lastComponent(folder);
    if (names().count(std::string(name))) return true;
    if (extensions().count(PackageTable::extensionOf(name))) return true;
    // Go's module cache. The comparison is textual, so the folder must be spelled below the
    // canonical home.
    if (folder == std::string(canonicalHome) + "/go/pkg/mod") return true;
    for (const auto& entry : markerEntries())
        if (has(entry)) return true;
    // With home "/h", a package.json in "/h/app" does not make that folder a managed tree, but one
    // in "/h/dev/app" does. The marker entries were tested before this and count in both places.
    if (FolderOpening::parentOf(folder) == canonicalHome) return false;
    for (const auto& entry : projectManifests())
        if (has(entry)) return true;
    return false;
}

bool ManagedTree::isRoot(const std::filesystem::path& folder, const std::filesystem::path& home) {
    const std::string path = folder.string();
    return isRoot(path, CanonicalPath::of(home), [&](const std::string& entry) {
        struct stat info {};
        // lstat does not follow links, so an entry that is a dangling link still counts as
        // present.
        return ::lstat((path + "/" + entry).c_str(), &info) == 0;
    });
}

std::optional<std::string> ManagedTree::enclosingRoot(const std::filesystem::path& path,
                                                      const std::filesystem::path& home) {
    const std::string homePath = CanonicalPath::of(home);
    // A home of "/" already ends in the slash; adding another would match no path.
    const std::string prefix = homePath == "/" ? "/" : homePath + "/";
    std::string current = path.string();
    std::optional<std::string> outermost;
    // Climbs to the home, which is itself excluded, and overwrites the result at each hit, so the
    // last one is the outermost. For "/h/dev/app/node_modules/x", node_modules is found first and
    // then replaced by "/h/dev/app" if that holds a package.json. A path outside the home gives
    // nothing.
    while (current.starts_with(prefix) && current.size() > prefix.size()) {
        if (isRoot(std::filesystem::path(current), home)) outermost = current;
        current = FolderOpening::parentOf(current);
    }
    return outermost;
}

} // namespace kestrane

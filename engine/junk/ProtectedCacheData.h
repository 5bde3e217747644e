#pragma once

#include "engine/foundation/FileSizer.h"
#include "engine/foundation/ScanCategory.h"
#include "platform/HeldFolder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrane {

// Data programs keep inside the user's caches folder that cannot be downloaded again (IDE edit
// history, Poetry environments, renv libraries, whole browser profiles). No scan result and no
// removal may touch it. An immutable value: the disk at the moment it was built.
class ProtectedCacheData {
public:
    using Predicate = std::function<bool(const std::filesystem::path&)>;
    using Reader = std::function<ProtectedCacheData(const std::filesystem::path& home)>;

    // Reads the protected places below the home folder. Never fails.
    explicit ProtectedCacheData(const std::filesystem::path& home);
    // Over given canonical paths (for substitute readers).
    static ProtectedCacheData of(std::vector<std::string> canonicalPaths);

    // Canonical paths, pattern matches first, then browser profiles in search order.
    const std::vector<std::string>& paths() const { return paths_; }

    // Equal to, inside, or holding a protected path.
    bool touches(const std::filesystem::path& url) const;
    // Equal to or inside a protected path.
    bool isInside(const std::filesystem::path& url) const;
    // The same for a path already in canonical form (as a walk without links reaches it).
    bool touchesCanonical(std::string_view canonical) const;
    bool isInsideCanonical(std::string_view canonical) const;

    // Finds the protected places in the listings of a walk that goes through the caches folder
    // anyway (a scan that measures its entries), so that no folder is listed twice. The caches
    // folder's entries are listed here; each of its folders is then either walked with `listing`
    // and marked `searched(name, true)`, or marked `searched(name, false)` and listed here as far
    // as the search looks. Folders are to be marked in the order of `entries()`.
    class Survey {
    public:
        explicit Survey(const std::filesystem::path& home);

        const std::filesystem::path& caches() const { return caches_; }
        // The caches folder's entries in listing order; empty when it cannot be opened.
        const std::vector<std::pair<std::string, HeldFolder::Kind>>& entries() const { return entries_; }
        // The caches folder as held for the listing (absent when it cannot be opened).
        const std::optional<HeldFolder>& held() const { return held_; }
        // What a walk of the entry `name` reports for the search.
        FileSizer::Listing listing(const std::string& name);
        void searched(const std::string& name, bool walked);
        // The data found; folders not yet marked are searched now.
        ProtectedCacheData finish();

        struct Folder {
            std::vector<std::pair<std::string, HeldFolder::Kind>> entries;
            bool complete = true;
        };

    private:
        void listLive(const HeldFolder& folder, const std::string& relative, int depth);

        std::filesystem::path home_;
        std::filesystem::path caches_;
        std::optional<HeldFolder> held_;
        std::vector<std::pair<std::string, HeldFolder::Kind>> entries_;
        std::size_t next_ = 0; // entries before it are searched
        // Listings by path relative to the caches folder, of the folder being searched.
        std::unordered_map<std::string, Folder> folders_;
        // What the walk of the folder to be marked next reported.
        std::unordered_map<std::string, Folder> walked_;
        std::vector<std::pair<int, std::filesystem::path>> found_;
    };
    // The largest pieces of the URL that touch no protected path.
    std::vector<std::filesystem::path> entries(const std::filesystem::path& url) const;
    // The re-check test; an empty offeredBy means "no offered-by predicate".
    bool allows(const std::filesystem::path& url, const Predicate& offeredBy = {}) const;

    static bool reachesCaches(const std::vector<std::filesystem::path>& urls,
                              const std::filesystem::path& home);
    static std::optional<ProtectedCacheData> now(const std::vector<std::filesystem::path>& urls,
                                                 const std::filesystem::path& home);
    // A predicate that builds the data at most once, on the first URL near the caches folder;
    // safe to call from several threads. An empty reader reads the disk.
    static Predicate recheck(const std::filesystem::path& home, Predicate offeredBy = {}, Reader read = {});
    // The category with its items cut around protected paths, re-measured and sorted largest first.
    static ScanCategory split(const ScanCategory& category, const std::filesystem::path& home);

    static bool isChromiumProfile(const std::filesystem::path& folder);
    static bool isFirefoxProfile(const std::filesystem::path& folder);

    static const std::vector<std::string>& patterns();
    static const std::vector<std::string>& chromiumMarkers();
    static const std::vector<std::string>& firefoxMarkers();

private:
    ProtectedCacheData() = default;

    std::vector<std::string> paths_;
};

} // namespace kestrane

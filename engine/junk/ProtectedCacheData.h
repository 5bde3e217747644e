#pragma once

#include "engine/foundation/ScanCategory.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

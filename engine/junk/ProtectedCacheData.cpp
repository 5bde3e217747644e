#include "engine/junk/ProtectedCacheData.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/junk/RootPatterns.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Whether `path` lies inside `folder` (not equal to it): component-wise, so /a/bc is not in /a/b.
bool liesIn(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

fs::path cachesFolder(const fs::path& home) {
    return home / "Library" / "Caches";
}

} // namespace

const std::vector<std::string>& ProtectedCacheData::patterns() {
    static const std::vector<std::string> list{"Library/Caches/JetBrains/*/LocalHistory",
                                               "Library/Caches/pypoetry/virtualenvs",
                                               "Library/Caches/org.R-project.R/R/renv"};
    return list;
}

const std::vector<std::string>& ProtectedCacheData::chromiumMarkers() {
    static const std::vector<std::string> list{"Cookies", "Network/Cookies", "Login Data"};
    return list;
}

const std::vector<std::string>& ProtectedCacheData::firefoxMarkers() {
    static const std::vector<std::string> list{"cookies.sqlite", "logins.json"};
    return list;
}

ProtectedCacheData::ProtectedCacheData(const fs::path& home) {
    std::vector<fs::path> found;
    for (const auto& root : RootPatterns::expand(patterns(), home)) {
        std::error_code error;
        if (fs::is_directory(root, error)) found.push_back(root);
    }
    // Browser profiles one to three levels below the caches folder; a profile is not searched further.
    std::vector<fs::path> level{cachesFolder(home)};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<fs::path> next;
        for (const auto& folder : level) {
            for (const auto& sub : realSubfolders(folder)) {
                if (isChromiumProfile(sub)) {
                    found.push_back(sub);
                    // The browser's shared state next to its profiles holds keys to the profile data.
                    if (entryExists(folder / "Local State")) found.push_back(folder / "Local State");
                } else if (isFirefoxProfile(sub)) {
                    found.push_back(sub);
                } else {
                    next.push_back(sub);
                }
            }
        }
        level = std::move(next);
    }
    paths_.reserve(found.size());
    for (const auto& url : found)
        paths_.push_back(CanonicalPath::of(url));
}

ProtectedCacheData ProtectedCacheData::of(std::vector<std::string> canonicalPaths) {
    ProtectedCacheData data;
    data.paths_ = std::move(canonicalPaths);
    return data;
}

std::vector<fs::path> ProtectedCacheData::realSubfolders(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        const fs::file_status status = it->symlink_status(kindError);
        if (kindError) continue;
        if (fs::is_directory(status)) folders.push_back(it->path());
    }
    return folders;
}

bool ProtectedCacheData::isChromiumProfile(const fs::path& folder) {
    return std::any_of(chromiumMarkers().begin(), chromiumMarkers().end(),
                       [&](const std::string& marker) { return entryExists(folder / marker); });
}

bool ProtectedCacheData::isFirefoxProfile(const fs::path& folder) {
    return std::any_of(firefoxMarkers().begin(), firefoxMarkers().end(),
                       [&](const std::string& marker) { return entryExists(folder / marker); });
}

bool ProtectedCacheData::touches(const fs::path& url) const {
    const std::string canonical = CanonicalPath::of(url);
    return std::any_of(paths_.begin(), paths_.end(), [&](const std::string& path) {
        return canonical == path || liesIn(canonical, path) || liesIn(path, canonical);
    });
}

bool ProtectedCacheData::isInside(const fs::path& url) const {
    const std::string canonical = CanonicalPath::of(url);
    return std::any_of(paths_.begin(), paths_.end(),
                       [&](const std::string& path) { return canonical == path || liesIn(canonical, path); });
}

std::vector<fs::path> ProtectedCacheData::entries(const fs::path& url) const {
    if (!touches(url)) return {url};
    if (isInside(url)) return {};
    // A link that leads to protected data is never walked through: the pieces behind it are not
    // part of the offered item, and removing them by the link's path would reach elsewhere.
    std::error_code linkError;
    if (fs::is_symlink(fs::symlink_status(url, linkError))) return {};
    std::vector<fs::path> pieces;
    std::error_code error;
    for (fs::directory_iterator it(url, error), end; !error && it != end; it.increment(error)) {
        auto inner = entries(it->path());
        pieces.insert(pieces.end(), inner.begin(), inner.end());
    }
    return pieces;
}

bool ProtectedCacheData::allows(const fs::path& url, const Predicate& offeredBy) const {
    if (touches(url)) return false;
    if (!offeredBy || offeredBy(url)) return true;
    // A piece cut out of an offered folder stays allowed only while that folder is still offered.
    fs::path parent = url.parent_path();
    while (!parent.empty() && parent != parent.root_path()) {
        if (!touches(parent)) return false;
        if (offeredBy(parent)) return true;
        parent = parent.parent_path();
    }
    return false;
}

bool ProtectedCacheData::reachesCaches(const std::vector<fs::path>& urls, const fs::path& home) {
    const std::string caches = CanonicalPath::of(cachesFolder(home));
    return std::any_of(urls.begin(), urls.end(), [&](const fs::path& url) {
        const std::string canonical = CanonicalPath::of(url);
        return canonical == caches || liesIn(canonical, caches) || liesIn(caches, canonical);
    });
}

std::optional<ProtectedCacheData> ProtectedCacheData::now(const std::vector<fs::path>& urls,
                                                          const fs::path& home) {
    if (!reachesCaches(urls, home)) return std::nullopt;
    return ProtectedCacheData(home);
}

ProtectedCacheData::Predicate ProtectedCacheData::recheck(const fs::path& home, Predicate offeredBy,
                                                          Reader read) {
    struct Slot {
        std::mutex lock;
        std::optional<ProtectedCacheData> data;
    };
    auto slot = std::make_shared<Slot>();
    if (!read) read = [](const fs::path& folder) { return ProtectedCacheData(folder); };
    return [home, offeredBy = std::move(offeredBy), read = std::move(read), slot](const fs::path& url) {
        if (!reachesCaches({url}, home)) return offeredBy ? offeredBy(url) : true;
        std::optional<ProtectedCacheData> data;
        {
            // Held while reading, so concurrent first calls build the data only once.
            std::lock_guard guard(slot->lock);
            if (!slot->data) slot->data = read(home);
            data = slot->data;
        }
        return data->allows(url, offeredBy);
    };
}

ScanCategory ProtectedCacheData::split(const ScanCategory& category, const fs::path& home) {
    std::vector<fs::path> urls;
    urls.reserve(category.items.size());
    for (const auto& item : category.items)
        urls.push_back(item.url());
    if (!reachesCaches(urls, home)) return category;
    const ProtectedCacheData data(home);
    if (std::none_of(urls.begin(), urls.end(), [&](const fs::path& url) { return data.touches(url); })) {
        return category;
    }
    std::vector<ScanItem> items;
    for (const auto& item : category.items) {
        if (!data.touches(item.url())) {
            items.push_back(item);
            continue;
        }
        for (const auto& piece : data.entries(item.url())) {
            struct stat info {};
            if (::lstat(piece.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
            std::int64_t size = 0;
            if (S_ISDIR(info.st_mode)) {
                const auto tally = FileSizer::tally(piece, home);
                size = tally ? tally->sum() : 0;
            } else {
                size = static_cast<std::int64_t>(info.st_blocks) * 512;
            }
            if (size < 1) continue;
            items.emplace_back(piece, size, item.modified(), item.note(), item.holdsKnowledge());
        }
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    ScanCategory result = category;
    result.items = std::move(items);
    return result;
}

} // namespace kestrane

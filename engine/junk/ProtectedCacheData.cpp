#include "engine/junk/ProtectedCacheData.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/junk/RootPatterns.h"
#include "platform/FileStatus.h"
#include "platform/HeldFolder.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Whether `path` lies inside `folder` (not equal to it): component-wise, so /a/bc is not in /a/b.
bool liesIn(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

fs::path cachesFolder(const fs::path& home) {
    return home / "Library" / "Caches";
}

struct Entry {
    std::string name;
    HeldFolder::Kind kind;
};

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

namespace {

// Browser profiles one to three levels below the caches folder, found with one listing per
// folder of the upper two levels and no status read per entry: the markers of a listed folder are
// looked up among its names, and only a folder on the third level, which is not searched further,
// is asked for its markers one by one. Collects (depth, path) in the order of a search level by
// level, each level in listing order; a profile is not searched further.
class ProfileSearch {
public:
    static constexpr int deepest = 3;

    void below(const HeldFolder& folder, const std::vector<Entry>& entries, int depth) {
        for (const auto& entry : entries) {
            if (entry.kind != HeldFolder::Kind::folder) continue;
            const fs::path sub = folder.path() / entry.name;
            const auto held = folder.child(entry.name);
            std::vector<Entry> inner;
            Kind kind = Kind::none;
            if (!held)
                kind = kindByPath(sub);
            else if (depth + 1 < deepest) {
                if (!held->list([&](const std::string& name, HeldFolder::Kind k) {
                        inner.push_back({name, k});
                    }))
                    kind = kindByPath(sub);
                else
                    kind = kindByNames(*held, inner);
            } else {
                kind = kindByStatus(*held);
            }
            if (kind == Kind::chromium) {
                found.push_back({depth + 1, sub});
                // The browser's shared state next to its profiles holds keys to the profile data.
                if (listed(entries, "Local State"))
                    found.push_back({depth + 1, folder.path() / "Local State"});
            } else if (kind == Kind::firefox) {
                found.push_back({depth + 1, sub});
            } else if (held && depth + 1 < deepest) {
                below(*held, inner, depth + 1);
            }
        }
    }

    std::vector<std::pair<int, fs::path>> found;

private:
    enum class Kind { none, chromium, firefox };

    static bool listed(const std::vector<Entry>& entries, std::string_view name) {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    }

    static Kind kindByPath(const fs::path& folder) {
        if (ProtectedCacheData::isChromiumProfile(folder)) return Kind::chromium;
        if (ProtectedCacheData::isFirefoxProfile(folder)) return Kind::firefox;
        return Kind::none;
    }

    // Whether the folder holds the marker, given the kind of the marker's first name there
    // (absent when there is no such entry). A nested marker is asked of the real folder on the
    // way; through a link it is asked by path, as the path-based check does.
    static bool holds(const HeldFolder& folder, const std::string& marker,
                      std::optional<HeldFolder::Kind> first) {
        if (!first) return false;
        const auto slash = marker.find('/');
        if (slash == std::string::npos) return true;
        if (*first == HeldFolder::Kind::folder)
            if (const auto inner = folder.child(marker.substr(0, slash)))
                return inner->status(marker.substr(slash + 1)).has_value();
        return *first != HeldFolder::Kind::file && entryExists(folder.path() / marker);
    }

    template <class FirstKind> static Kind kindOf(const HeldFolder& folder, FirstKind&& firstKind) {
        const auto marked = [&](const std::vector<std::string>& markers) {
            return std::any_of(markers.begin(), markers.end(), [&](const std::string& marker) {
                return holds(folder, marker, firstKind(marker.substr(0, marker.find('/'))));
            });
        };
        if (marked(ProtectedCacheData::chromiumMarkers())) return Kind::chromium;
        if (marked(ProtectedCacheData::firefoxMarkers())) return Kind::firefox;
        return Kind::none;
    }

    static Kind kindByNames(const HeldFolder& folder, const std::vector<Entry>& entries) {
        return kindOf(folder, [&](const std::string& name) -> std::optional<HeldFolder::Kind> {
            const auto it =
                std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
            if (it == entries.end()) return std::nullopt;
            return it->kind;
        });
    }

    static Kind kindByStatus(const HeldFolder& folder) {
        return kindOf(folder, [&](const std::string& name) { return folder.kindOf(name); });
    }
};

} // namespace

ProtectedCacheData::ProtectedCacheData(const fs::path& home) {
    std::vector<fs::path> found;
    for (const auto& root : RootPatterns::expand(patterns(), home)) {
        std::error_code error;
        if (fs::is_directory(root, error)) found.push_back(root);
    }
    if (const auto caches = HeldFolder::open(cachesFolder(home))) {
        std::vector<Entry> entries;
        caches->list([&](const std::string& name, HeldFolder::Kind kind) {
            entries.push_back({name, kind});
        });
        ProfileSearch search;
        search.below(*caches, entries, 0);
        std::stable_sort(search.found.begin(), search.found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [depth, url] : search.found)
            found.push_back(std::move(url));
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

/*
 * Finds the places below the caches folder that must stay, keeps them as a list of canonical
 * paths, and answers later questions by comparing path text against that list. A survey gathers
 * them: listings, taken live or reported by a walk, feed a profile search one top-level folder at
 * a time, and finishing adds the pattern matches and puts shallower profiles first. The list then
 * serves to cut offered items into untouched pieces, and to test a path again later through a
 * predicate that keeps the data it has read.
 */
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
bool liesIn(std::string_view path, std::string_view folder) {
    // The root needs its own case: the general test looks for a slash just past the folder's name,
    // and "/" already ends in one.
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    // The length test comes first and keeps the index in range. With folder "/a/b", "/a/b/c"
    // passes (6 > 5, slash at index 4), "/a/bcd" fails on the character and "/a/b/" on the length.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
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
    // One marker that exists is enough. "Network/Cookies" is the nested one, and the splitting at
    // the slash in the search below exists for it.
    static const std::vector<std::string> list{"Cookies", "Network/Cookies", "Login Data"};
    return list;
}

const std::vector<std::string>& ProtectedCacheData::firefoxMarkers() {
    static const std::vector<std::string> list{"cookies.sqlite", "logins.json"};
    return list;
}

namespace {

// Levels below the caches folder, whose own entries are at level 1. The search, the live listing
// and the walk take their limit from this value, so their reach changes together.
constexpr int deepest = 3;

using Entries = std::vector<std::pair<std::string, HeldFolder::Kind>>;
using Folders = std::unordered_map<std::string, ProtectedCacheData::Survey::Folder>;

// An empty part adds no slash, so that storing and looking up build the same key: "" with "A"
// gives "A", not "/A".
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder + "/" + name;
}

bool listed(const Entries& entries, std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
}

// Browser profiles one to three levels below the caches folder, over the listings of its folders
// (keyed by their paths relative to it): the markers of a listed folder are looked up among its
// names. A folder with no listing (it could not be opened) or an incomplete one is asked by path.
// Collects (depth, path) depth first in listing order; a profile is not searched further.
class ProfileSearch {
public:
    ProfileSearch(const Folders& folders, std::vector<std::pair<int, fs::path>>& found)
        : folders_(folders), found_(found) {}

    // The entry `entry` of the listed folder at `relative` (path `path`), which lies `depth` levels
    // below the caches folder.
    void step(const std::string& relative, const fs::path& path, const Entries& entries,
              const std::pair<std::string, HeldFolder::Kind>& entry, int depth) {
        // Links are left out here as well, so the search does not collect a profile that is
        // reached through one.
        if (entry.second != HeldFolder::Kind::folder) return;
        const std::string subRelative = joined(relative, entry.first);
        const fs::path sub = path / entry.first;
        const auto listing = folders_.find(subRelative);
        Kind kind = Kind::none;
        // A name missing from a partial listing proves nothing, so only a complete listing may
        // decide by itself.
        if (listing == folders_.end() || !listing->second.complete)
            kind = kindByPath(sub);
        else
            kind = kindByNames(subRelative, sub, listing->second.entries);
        if (kind == Kind::chromium) {
            // For A/B/C with a "Cookies" entry, the calls run at depth 0 for A, 1 for B and 2 for
            // C, so C is recorded with 3. "Local State" in B is recorded at the same depth, once
            // for each such profile in B; the repeats do not change the outcome of a comparison.
            found_.push_back({depth + 1, sub});
            // The browser's shared state next to its profiles holds keys to the profile data.
            if (listed(entries, "Local State")) found_.push_back({depth + 1, path / "Local State"});
        } else if (kind == Kind::firefox) {
            found_.push_back({depth + 1, sub});
        } else if (listing != folders_.end() && depth + 1 < deepest) {
            for (const auto& inner : listing->second.entries)
                step(subRelative, sub, listing->second.entries, inner, depth + 1);
        }
    }

private:
    enum class Kind { none, chromium, firefox };

    static Kind kindByPath(const fs::path& folder) {
        if (ProtectedCacheData::isChromiumProfile(folder)) return Kind::chromium;
        if (ProtectedCacheData::isFirefoxProfile(folder)) return Kind::firefox;
        return Kind::none;
    }

    // Whether the folder holds the marker, judged by its first name's entry. A nested marker is
    // looked up in the listing of the real folder on the way; through a link, or where that
    // folder has no full listing, it is asked by path, as the path-based check does.
    bool holds(const std::string& relative, const fs::path& path, const Entries& entries,
               const std::string& marker) const {
        // "Network/Cookies" splits into "Network" and "Cookies". Without a slash the position is
        // npos, and substr returns the whole marker.
        const auto slash = marker.find('/');
        const std::string firstName = marker.substr(0, slash);
        const auto first =
            std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == firstName; });
        // A missing first name settles the question, because the search passes only complete
        // listings here.
        if (first == entries.end()) return false;
        if (slash == std::string::npos) return true;
        if (first->second == HeldFolder::Kind::folder) {
            const auto inner = folders_.find(joined(relative, firstName));
            if (inner != folders_.end() && inner->second.complete)
                return listed(inner->second.entries, marker.substr(slash + 1));
        }
        // A plain file holds nothing below it. What is left is a link, another kind of entry, or a
        // folder without a full listing.
        return first->second != HeldFolder::Kind::file && entryExists(path / marker);
    }

    Kind kindByNames(const std::string& relative, const fs::path& path, const Entries& entries) const {
        const auto marked = [&](const std::vector<std::string>& markers) {
            return std::any_of(markers.begin(), markers.end(), [&](const std::string& marker) {
                return holds(relative, path, entries, marker);
            });
        };
        // Chromium is asked first, so a folder with markers of both kinds still gets the "Local
        // State" check.
        if (marked(ProtectedCacheData::chromiumMarkers())) return Kind::chromium;
        if (marked(ProtectedCacheData::firefoxMarkers())) return Kind::firefox;
        return Kind::none;
    }

    // Both are borrowed from the survey and must outlive the search. The found list grows across
    // searches, while the listings are cleared after each top-level folder.
    const Folders& folders_;
    std::vector<std::pair<int, fs::path>>& found_;
};

HeldFolder::Kind heldKind(FileSizer::Kind kind) {
    switch (kind) {
    case FileSizer::Kind::folder:
        return HeldFolder::Kind::folder;
    case FileSizer::Kind::file:
        return HeldFolder::Kind::file;
    case FileSizer::Kind::link:
        return HeldFolder::Kind::link;
    case FileSizer::Kind::other:
        break;
    }
    return HeldFolder::Kind::other;
}

} // namespace

// `held_` opens `caches_`, so the members must stay declared in this order. When the folder cannot
// be opened, the entries stay empty and there is nothing for the profile search to do.
ProtectedCacheData::Survey::Survey(const fs::path& home)
    : home_(home), caches_(cachesFolder(home)), held_(HeldFolder::open(caches_)) {
    if (held_)
        held_->list([&](const std::string& name, HeldFolder::Kind kind) {
            entries_.push_back({name, kind});
        });
}

// Fills `folders_` with the listings a walk would otherwise report, starting at depth 1 for an
// entry of the caches folder. A subfolder that cannot be opened gets no listing, which makes the
// search ask for it by path.
void ProtectedCacheData::Survey::listLive(const HeldFolder& folder, const std::string& relative, int depth) {
    // References into an unordered_map survive later insertions, so `listing` stays valid while
    // the recursion adds more folders.
    Folder& listing = folders_[relative];
    if (depth < deepest) {
        listing.complete = folder.list([&](const std::string& name, HeldFolder::Kind kind) {
            listing.entries.push_back({name, kind});
        });
        const Entries entries = listing.entries;
        for (const auto& [name, kind] : entries)
            if (kind == HeldFolder::Kind::folder)
                if (const auto inner = folder.child(name))
                    listLive(*inner, joined(relative, name), depth + 1);
        return;
    }
    // The deepest level is not searched further: only its markers are asked for, one by one.
    for (const auto* markers : {&chromiumMarkers(), &firefoxMarkers()})
        for (const auto& marker : *markers) {
            // Only marker names that exist are stored, yet `complete` stays true, so the search
            // takes a name's absence here as an answer.
            const auto slash = marker.find('/');
            const std::string first = marker.substr(0, slash);
            if (listed(listing.entries, first)) continue;
            const auto kind = folder.kindOf(first);
            if (!kind) continue;
            listing.entries.push_back({first, *kind});
            if (slash == std::string::npos || *kind != HeldFolder::Kind::folder) continue;
            if (const auto inner = folder.child(first)) {
                // Created even when the marker is absent: an empty complete listing means no,
                // while a missing one would send the search to the path. For A/B/C the key is
                // "A/B/C/Network" and the stored name "Cookies"; its kind does not matter, as only
                // the name is compared.
                Folder& nested = folders_[joined(relative, first)];
                const std::string rest = marker.substr(slash + 1);
                if (const auto status = inner->status(rest))
                    nested.entries.push_back({rest, HeldFolder::Kind::other});
            }
        }
}

FileSizer::Listing ProtectedCacheData::Survey::listing(const std::string& name) {
    // The callbacks keep `this` and write to `walked_` without a lock, so the survey must stay in
    // place until the walk ends, and their calls must not overlap.
    FileSizer::Listing listing;
    // One level more than the search goes, for the markers that name a folder.
    listing.depth = deepest;
    // The entry's name is put in front of the reported folder to get a key relative to the caches
    // folder, the form the search looks up.
    listing.entry = [this, name](const std::string& folder, const std::string& entry, FileSizer::Kind kind) {
        walked_[joined(name, folder)].entries.push_back({entry, heldKind(kind)});
    };
    // Indexing creates the listing if no entry was reported yet, so such a folder is also known to
    // be incomplete.
    listing.incomplete = [this, name](const std::string& folder) {
        walked_[joined(name, folder)].complete = false;
    };
    return listing;
}

// Unmarked entries before `name` are caught up with live listings, so `next_` only moves forward.
// With entries A, B and C, marking B first handles A live and then B; marking A after that finds
// no A and runs on through C, which is why the order of marking matters.
void ProtectedCacheData::Survey::searched(const std::string& name, bool walked) {
    while (next_ < entries_.size()) {
        const auto& entry = entries_[next_++];
        if (entry.second != HeldFolder::Kind::folder) continue;
        const bool mine = entry.first == name;
        // `folders_` is empty at this point, so the swap hands over the walk's listings and leaves
        // `walked_` empty.
        if (mine && walked)
            folders_.swap(walked_);
        else if (held_) {
            if (const auto child = held_->child(entry.first)) listLive(*child, entry.first, 1);
        }
        // Depth 0 and the empty relative path stand for the caches folder, whose own listing
        // serves the "Local State" lookup for a profile directly below it.
        ProfileSearch(folders_, found_).step("", caches_, entries_, entry, 0);
        folders_.clear();
        if (mine) break;
    }
    // Drops what was reported for an entry that is then marked as not walked; it would otherwise
    // mix with the next walk's listings.
    walked_.clear();
}

ProtectedCacheData ProtectedCacheData::Survey::finish() {
    // No entry has an empty name, so this runs through all that are left.
    searched(std::string(), false);
    std::vector<fs::path> found;
    for (const auto& root : RootPatterns::expand(patterns(), home_)) {
        std::error_code error;
        // Expansion may also return a plain file, and only folders count here.
        if (fs::is_directory(root, error)) found.push_back(root);
    }
    // Stable, so equal depths keep the order in which they were found: depths 3, 1, 3 become 1, 3,
    // 3 with the first 3 still ahead.
    std::stable_sort(found_.begin(), found_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [depth, url] : found_)
        found.push_back(std::move(url));
    found_.clear();
    ProtectedCacheData data;
    data.paths_.reserve(found.size());
    for (const auto& url : found)
        data.paths_.push_back(CanonicalPath::of(url));
    return data;
}

// Nothing is marked beforehand, so finishing the fresh survey lists the folders live.
ProtectedCacheData::ProtectedCacheData(const fs::path& home) : ProtectedCacheData(Survey(home).finish()) {}

// The paths are stored as given. One that is not canonical would not match the canonical text it
// is compared with.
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
    return touchesCanonical(CanonicalPath::of(url));
}

bool ProtectedCacheData::isInside(const fs::path& url) const {
    return isInsideCanonical(CanonicalPath::of(url));
}

bool ProtectedCacheData::touchesCanonical(std::string_view canonical) const {
    return std::any_of(paths_.begin(), paths_.end(), [&](const std::string& path) {
        // The third test catches a folder above a protected path: removing "/c" would take "/c/p"
        // with it.
        return canonical == path || liesIn(canonical, path) || liesIn(path, canonical);
    });
}

bool ProtectedCacheData::isInsideCanonical(std::string_view canonical) const {
    return std::any_of(paths_.begin(), paths_.end(),
                       [&](const std::string& path) { return canonical == path || liesIn(canonical, path); });
}

// The recursion ends at a path that is wholly free or wholly protected; a folder in between is
// opened and replaced by its parts. With "/c/X/p" protected and q beside it, "/c/X" yields
// "/c/X/q". A folder that cannot be listed yields nothing.
std::vector<fs::path> ProtectedCacheData::entries(const fs::path& url) const {
    if (!touches(url)) return {url};
    if (isInside(url)) return {};
    // A link that leads to protected data is never walked through: the pieces behind it are not
    // part of the offered item, and removing them by the link's path would reach elsewhere.
    std::error_code linkError;
    if (fs::is_symlink(fs::symlink_status(url, linkError))) return {};
    // Listed through a held folder, which dates no folder, and closed before going down.
    std::vector<std::string> names;
    if (const auto held = HeldFolder::open(url))
        held->list([&](const std::string& name, HeldFolder::Kind) { names.push_back(name); });
    std::vector<fs::path> pieces;
    for (const std::string& name : names) {
        auto inner = entries(url / name);
        pieces.insert(pieces.end(), inner.begin(), inner.end());
    }
    return pieces;
}

bool ProtectedCacheData::allows(const fs::path& url, const Predicate& offeredBy) const {
    if (touches(url)) return false;
    if (!offeredBy || offeredBy(url)) return true;
    // A piece cut out of an offered folder stays allowed only while that folder is still offered.
    fs::path parent = url.parent_path();
    // Climbs just through folders that hold a protected path, since a piece is cut out of no
    // other. For "/c/X/q" beside the protected "/c/X/p", the parent "/c/X" touches and is asked.
    while (!parent.empty() && parent != parent.root_path()) {
        if (!touches(parent)) return false;
        if (offeredBy(parent)) return true;
        parent = parent.parent_path();
    }
    return false;
}

// Looks both ways: a URL below the caches folder counts, and so does one above it, such as the
// home folder. Callers use it to skip the survey.
bool ProtectedCacheData::reachesCaches(const std::vector<fs::path>& urls, const fs::path& home) {
    const std::string caches = CanonicalPath::of(cachesFolder(home));
    return std::any_of(urls.begin(), urls.end(), [&](const fs::path& url) {
        const std::string canonical = CanonicalPath::of(url);
        return canonical == caches || liesIn(canonical, caches) || liesIn(caches, canonical);
    });
}

// An absent result means that no URL is near the caches folder, which is not the same as data
// without paths.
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
    // Shared by all copies of the returned predicate, so copying it does not cause a second
    // reading.
    auto slot = std::make_shared<Slot>();
    if (!read) read = [](const fs::path& folder) { return ProtectedCacheData(folder); };
    return [home, offeredBy = std::move(offeredBy), read = std::move(read), slot](const fs::path& url) {
        if (!reachesCaches({url}, home)) return offeredBy ? offeredBy(url) : true;
        std::optional<ProtectedCacheData> data;
        {
            // Held while reading, so concurrent first calls build the data only once.
            std::lock_guard guard(slot->lock);
            // If reading throws, the slot stays empty and the next call tries again. Once filled
            // it is kept, so this predicate does not see later changes on disk.
            if (!slot->data) slot->data = read(home);
            data = slot->data;
        }
        // Works on a copy outside the lock, so a slow `offeredBy`, or one that calls this
        // predicate again, does not hold up other calls.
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
    // Like the return above, this hands the category back in its old order; sorting follows only
    // when an item is touched.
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
            // The piece may have vanished since it was listed, and a link is not offered as a
            // piece.
            if (::lstat(piece.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
            std::int64_t size = 0;
            if (S_ISDIR(info.st_mode)) {
                // A folder without a tally counts as 0 and is dropped below.
                const auto tally = FileSizer::tally(piece, home);
                size = tally ? tally->sum() : 0;
            } else {
                // Space on disk, not file length: 8 blocks give 4096 bytes, and a sparse file
                // counts for what it occupies.
                size = static_cast<std::int64_t>(info.st_blocks) * 512;
            }
            if (size < 1) continue;
            // Path and size are the piece's own; the other values are carried over from the item
            // it was cut from.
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

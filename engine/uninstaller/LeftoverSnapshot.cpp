#include "engine/uninstaller/LeftoverSnapshot.h"

#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"
#include "platform/HeldFolder.h"

#include <algorithm>

namespace kestrane {

namespace fs = std::filesystem;
using namespace NameText;

namespace {

std::optional<HeldFolder> opened(const LeftoverSnapshot::Place& place) {
    const auto base = HeldFolder::open(place.base);
    if (!base) return std::nullopt;
    return base->descend(place.relative);
}

using Sorted = std::vector<std::pair<std::string, std::uint32_t>>;

void addPrefixed(const Sorted& sorted, const std::string& prefix, std::vector<std::uint32_t>& out) {
    for (auto at = std::lower_bound(sorted.begin(), sorted.end(), std::pair(prefix, std::uint32_t{0}));
         at != sorted.end() && at->first.starts_with(prefix); ++at)
        out.push_back(at->second);
}

} // namespace

LeftoverSnapshot::Identity LeftoverSnapshot::identityFrom(const struct stat& info) {
    auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                    nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<LeftoverSnapshot::Identity> LeftoverSnapshot::identityOf(const HeldFolder& folder) {
    const auto info = folder.ownStatus();
    if (!info) return std::nullopt;
    return identityFrom(*info);
}

std::optional<LeftoverSnapshot::Identity> LeftoverSnapshot::identityOf(const Place& place) {
    const auto folder = opened(place);
    return folder ? identityOf(*folder) : std::nullopt;
}

LeftoverSnapshot::Listing LeftoverSnapshot::list(const Place& place) {
    Listing listing;
    const auto folder = opened(place);
    if (!folder) return listing;
    // The identity is read before the names: a change while listing makes it stale, never the
    // other way round.
    listing.identity = identityOf(*folder);
    folder->list([&](const std::string& name, HeldFolder::Kind) { listing.names.push_back(name); });
    return listing;
}

std::vector<fs::path> LeftoverSnapshot::children(const Place& place) {
    const fs::path folder = place.folder();
    std::vector<fs::path> found;
    for (const std::string& name : list(place).names)
        found.push_back(folder / name);
    return found;
}

LeftoverSnapshot::Folder LeftoverSnapshot::indexed(Listing listing) {
    Folder folder;
    folder.listing = std::move(listing);
    const std::vector<std::string>& names = folder.listing.names;
    folder.lowered.reserve(names.size());
    folder.stems.reserve(names.size());
    // The pieces are views into the entry's lowered name and stem: only a distinct piece is copied,
    // into the index.
    std::vector<std::string_view> pieces;
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        std::string lowered = UnicodeText::lower(names[i]);
        std::string stem = UnicodeText::lower(stemOfName(names[i]));
        // Each distinct piece once per entry, so a piece's list holds an entry at most once.
        pieces.clear();
        addPieces(lowered, ".", pieces);
        addPieces(stem, " ", pieces);
        addPieces(stem, namePartSeparators, pieces);
        std::sort(pieces.begin(), pieces.end());
        pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
        for (const std::string_view piece : pieces)
            folder.pieces[std::string(piece)].push_back(i);
        folder.compacted[LeftoverFinder::compact(names[i])].push_back(i);
        folder.lowered.emplace_back(std::move(lowered), i);
        folder.stems.emplace_back(std::move(stem), i);
    }
    std::sort(folder.lowered.begin(), folder.lowered.end());
    std::sort(folder.stems.begin(), folder.stems.end());
    return folder;
}

std::vector<std::uint32_t> LeftoverSnapshot::candidates(const Folder& folder, const Wanted& wanted) {
    std::vector<std::uint32_t> found;
    const auto all = [&] {
        std::vector<std::uint32_t> every(folder.listing.names.size());
        for (std::uint32_t i = 0; i < every.size(); ++i)
            every[i] = i;
        return every;
    };
    if (wanted.everything) return all();
    // The entries holding the rarest of the pieces; none of them held means no entry holds all.
    const auto rarest = [&](const std::vector<std::string>& pieces) -> const std::vector<std::uint32_t>* {
        static const std::vector<std::uint32_t> none;
        const std::vector<std::uint32_t>* best = nullptr;
        for (const std::string& piece : pieces) {
            const auto at = folder.pieces.find(piece);
            if (at == folder.pieces.end()) return &none;
            if (!best || at->second.size() < best->size()) best = &at->second;
        }
        return best;
    };
    for (const std::string& prefix : wanted.prefixes)
        addPrefixed(folder.lowered, prefix, found);
    for (const std::string& prefix : wanted.stemPrefixes)
        addPrefixed(folder.stems, prefix, found);
    for (const std::string& text : wanted.containing) {
        // A name holding "a.b.c" holds every piece between two of its dots as a piece of its own.
        const std::vector<std::string> raw = split(text, '.', true);
        std::vector<std::string> inner;
        for (std::size_t k = 1; k + 1 < raw.size(); ++k)
            if (!raw[k].empty()) inner.push_back(raw[k]);
        if (inner.empty()) return all();
        const std::vector<std::uint32_t>* holding = nullptr;
        for (const std::string& piece : inner) {
            const auto at = folder.pieces.find(piece);
            const std::size_t count = at == folder.pieces.end() ? 0 : at->second.size();
            if (count == 0) {
                holding = nullptr;
                break;
            }
            if (!holding || count < holding->size()) holding = &at->second;
        }
        if (holding) found.insert(found.end(), holding->begin(), holding->end());
    }
    for (const std::vector<std::string>& pieces : wanted.pieces) {
        if (pieces.empty()) return all();
        const std::vector<std::uint32_t>* holding = rarest(pieces);
        found.insert(found.end(), holding->begin(), holding->end());
    }
    for (const std::string& compacted : wanted.compacted)
        if (const auto at = folder.compacted.find(compacted); at != folder.compacted.end())
            found.insert(found.end(), at->second.begin(), at->second.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

LeftoverSnapshot LeftoverSnapshot::take(const LeftoverFinder& finder, std::stop_token stop) {
    std::vector<Place> wanted = places(finder);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end(),
                             [](const Place& a, const Place& b) { return !(a < b) && !(b < a); }),
                 wanted.end());
    // Indexing the names costs more than reading them: the folders are indexed side by side.
    auto folders = concurrentMap(
        wanted, ConcurrentWork::workers(), 1, [](const Place& place) { return indexed(list(place)); }, stop);
    LeftoverSnapshot snapshot;
    if (!folders) return snapshot;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        snapshot.folders_.emplace(std::move(wanted[i]), std::move((*folders)[i]));
    snapshot.systemRoot_ = finder.systemRoot;
    snapshot.systemPolicy_ = SystemSafetyPolicy::uninstaller(finder.systemRoot);
    return snapshot;
}

std::vector<fs::path> LeftoverSnapshot::found(const Place& place, const Folder& folder,
                                              const Wanted& wanted) const {
    const fs::path path = place.folder();
    std::vector<fs::path> found;
    for (std::uint32_t i : candidates(folder, wanted))
        found.push_back(path / folder.listing.names[i]);
    return found;
}

std::vector<fs::path> LeftoverSnapshot::Use::entries(const Place& place, const Wanted& wanted) {
    if (!snapshot_) return children(place);
    const auto held = snapshot_->folders_.find(place);
    if (held == snapshot_->folders_.end()) return children(place);
    auto current = current_.find(place);
    if (current == current_.end()) {
        const bool same = identityOf(place) == held->second.listing.identity;
        current = current_.emplace(place, same).first;
        // No longer the folder the snapshot listed: the entries as they are now, for this search.
        if (!same) listed_.emplace(place, children(place));
    }
    if (!current->second) return listed_.at(place);
    return snapshot_->found(place, held->second, wanted);
}

} // namespace kestrane

namespace kestrane {

// As LeftoverSnapshot::identityOf(place), with the base opened once per search: the place's
// folders are gone down one real folder at a time and the last name is asked of its parent
// without following it.
std::optional<LeftoverSnapshot::Identity> LeftoverSnapshot::Use::identityOf(const Place& place) {
    auto base = bases_.find(place.base);
    if (base == bases_.end()) base = bases_.emplace(place.base, HeldFolder::open(place.base)).first;
    if (!base->second) return std::nullopt;
    const fs::path relative(place.relative);
    if (place.relative.empty()) return LeftoverSnapshot::identityOf(*base->second);
    // A folder right below the base is asked of the base itself, not of a copy of its descriptor.
    std::optional<HeldFolder> below;
    if (relative.has_parent_path()) {
        below = base->second->descend(relative.parent_path());
        if (!below) return std::nullopt;
    }
    const HeldFolder& parent = below ? *below : *base->second;
    const auto info = parent.status(relative.filename().string());
    if (!info || !S_ISDIR(info->st_mode)) return std::nullopt;
    return identityFrom(*info);
}

} // namespace kestrane

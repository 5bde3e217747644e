#include "engine/uninstaller/LeftoverSnapshot.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "engine/uninstaller/NameText.h"
#include "platform/HeldFolder.h"

#include <algorithm>
#include <set>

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

std::optional<LeftoverSnapshot::Identity> LeftoverSnapshot::identityOf(const HeldFolder& folder) {
    const auto info = folder.ownStatus();
    if (!info) return std::nullopt;
    auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return Identity{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino),
                    nanoseconds(info->st_mtim), nanoseconds(info->st_ctim)};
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
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const std::string lowered = UnicodeText::lower(names[i]);
        const std::string stem = UnicodeText::lower(fs::path(names[i]).stem().string());
        std::set<std::string> pieces;
        for (std::string& piece : split(lowered, '.', false))
            pieces.insert(std::move(piece));
        for (std::string& piece : split(stem, ' ', false))
            pieces.insert(std::move(piece));
        for (std::string& piece : LeftoverFinder::nameParts(stem))
            pieces.insert(std::move(piece));
        for (const std::string& piece : pieces)
            folder.pieces[piece].push_back(i);
        folder.compacted[LeftoverFinder::compact(names[i])].push_back(i);
        folder.lowered.emplace_back(lowered, i);
        folder.stems.emplace_back(stem, i);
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
    LeftoverSnapshot snapshot;
    for (const Place& place : places(finder)) {
        if (stop.stop_requested()) break;
        if (!snapshot.folders_.count(place)) snapshot.folders_.emplace(place, indexed(list(place)));
    }
    return snapshot;
}

std::vector<fs::path> LeftoverSnapshot::entries(const Place& place, const Wanted& wanted) const {
    const auto held = folders_.find(place);
    if (held == folders_.end() || identityOf(place) != held->second.listing.identity) {
        // Not part of the snapshot, or no longer the folder it listed: the entries as they are now.
        return children(place);
    }
    const fs::path folder = place.folder();
    std::vector<fs::path> found;
    for (std::uint32_t i : candidates(held->second, wanted))
        found.push_back(folder / held->second.listing.names[i]);
    return found;
}

} // namespace kestrane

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

} // namespace

std::optional<LeftoverSnapshot::Identity> LeftoverSnapshot::identityOf(const HeldFolder& folder) {
    const auto info = folder.ownStatus();
    if (!info) return std::nullopt;
    return FileStamp::ofStatus(*info);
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
    const auto count = static_cast<std::uint32_t>(names.size());
    // The keys are laid into the text first, since it may move while it grows; the pieces are then
    // found in it.
    const auto add = [&](std::vector<Key>& index, std::string_view key, std::uint32_t entry) {
        index.push_back({folder.text.size(), static_cast<std::uint32_t>(key.size()), entry});
        folder.text += key;
    };
    // Growing the text and the piece index name by name copied them over and over; lowering
    // rarely lengthens a name, so three times the names' bytes almost always holds every key.
    std::size_t bytes = 0;
    for (const std::string& name : names)
        bytes += name.size();
    folder.text.reserve(3 * bytes + 16);
    folder.lowered.reserve(count);
    folder.stems.reserve(count);
    folder.compacted.reserve(count);
    folder.pieces.reserve(static_cast<std::size_t>(count) * 6);
    for (std::uint32_t i = 0; i < count; ++i) {
        add(folder.lowered, UnicodeText::lower(names[i]), i);
        add(folder.stems, UnicodeText::lower(stemOfName(names[i])), i);
        add(folder.compacted, LeftoverFinder::compact(names[i]), i);
    }
    std::vector<std::string_view> pieces;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view lowered = folder.keyOf(folder.lowered[i]);
        const std::string_view stem = folder.keyOf(folder.stems[i]);
        // Each distinct piece once per entry, so a piece's run holds an entry at most once.
        pieces.clear();
        addPieces(lowered, ".", pieces);
        addPieces(stem, " ", pieces);
        addPieces(stem, namePartSeparators, pieces);
        std::sort(pieces.begin(), pieces.end());
        pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
        for (const std::string_view piece : pieces)
            folder.pieces.push_back({static_cast<std::size_t>(piece.data() - folder.text.data()),
                                     static_cast<std::uint32_t>(piece.size()), i});
    }
    for (auto* index : {&folder.lowered, &folder.stems, &folder.pieces, &folder.compacted})
        std::sort(index->begin(), index->end(), [&](const Key& a, const Key& b) {
            const int order = folder.keyOf(a).compare(folder.keyOf(b));
            return order != 0 ? order < 0 : a.entry < b.entry;
        });
    return folder;
}

std::span<const LeftoverSnapshot::Key> LeftoverSnapshot::Folder::equal(const std::vector<Key>& index,
                                                                       std::string_view wanted) const {
    const auto from =
        std::partition_point(index.begin(), index.end(), [&](const Key& key) { return keyOf(key) < wanted; });
    const auto to =
        std::partition_point(from, index.end(), [&](const Key& key) { return keyOf(key) == wanted; });
    return {from, to};
}

std::span<const LeftoverSnapshot::Key> LeftoverSnapshot::Folder::prefixed(const std::vector<Key>& index,
                                                                          std::string_view wanted) const {
    const auto from =
        std::partition_point(index.begin(), index.end(), [&](const Key& key) { return keyOf(key) < wanted; });
    const auto to = std::partition_point(from, index.end(),
                                         [&](const Key& key) { return keyOf(key).starts_with(wanted); });
    return {from, to};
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
    const auto addAll = [&found](std::span<const Key> keys) {
        for (const Key& key : keys)
            found.push_back(key.entry);
    };
    // The entries holding the rarest of the pieces; none of them held means no entry holds all.
    const auto rarest = [&](const std::vector<std::string>& pieces) {
        std::optional<std::span<const Key>> best;
        for (const std::string& piece : pieces) {
            const auto holding = folder.equal(folder.pieces, piece);
            if (holding.empty()) return std::span<const Key>();
            if (!best || holding.size() < best->size()) best = holding;
        }
        return best.value_or(std::span<const Key>());
    };
    for (const std::string& prefix : wanted.prefixes)
        addAll(folder.prefixed(folder.lowered, prefix));
    for (const std::string& prefix : wanted.stemPrefixes)
        addAll(folder.prefixed(folder.stems, prefix));
    for (const std::string& text : wanted.containing) {
        // A name holding "a.b.c" holds every piece between two of its dots as a piece of its own.
        const std::vector<std::string> raw = split(text, '.', true);
        std::vector<std::string> inner;
        for (std::size_t k = 1; k + 1 < raw.size(); ++k)
            if (!raw[k].empty()) inner.push_back(raw[k]);
        if (inner.empty()) return all();
        addAll(rarest(inner));
    }
    for (const std::vector<std::string>& pieces : wanted.pieces) {
        if (pieces.empty()) return all();
        addAll(rarest(pieces));
    }
    for (const std::string& compacted : wanted.compacted)
        addAll(folder.equal(folder.compacted, compacted));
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
        wanted, ConcurrentWork::workers(), [](const Place& place) { return indexed(list(place)); }, stop);
    LeftoverSnapshot snapshot;
    if (!folders) return snapshot;
    auto held = std::make_shared<std::map<Place, Folder>>();
    for (std::size_t i = 0; i < wanted.size(); ++i)
        held->emplace(std::move(wanted[i]), std::move((*folders)[i]));
    snapshot.folders_ = std::move(held);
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

LeftoverSnapshot LeftoverSnapshot::checked() const {
    LeftoverSnapshot copy = *this;
    if (!folders_) return copy;
    Use use(this);
    for (const auto& [place, folder] : *folders_)
        use.isCurrent(place, folder.listing.identity);
    copy.checks_ = std::move(use.own_);
    return copy;
}

LeftoverSnapshot::Use::Use(const LeftoverSnapshot* snapshot) : snapshot_(snapshot) {
    if (snapshot_ && snapshot_->checks_) {
        checks_ = snapshot_->checks_.get();
    } else {
        own_ = std::make_shared<Checks>();
        checks_ = own_.get();
    }
}

bool LeftoverSnapshot::Use::isCurrent(const Place& place, const std::optional<Identity>& listed) {
    const auto known = checks_->current.find(place);
    if (known != checks_->current.end()) return known->second;
    // Shared checks hold every folder of the snapshot, so only a search's own checks get here.
    const bool same = identityOf(place) == listed;
    own_->current.emplace(place, same);
    // No longer the folder the snapshot listed: the entries as they are now, for this search.
    if (!same) own_->listed.emplace(place, children(place));
    return same;
}

std::vector<fs::path> LeftoverSnapshot::Use::entries(const Place& place, const Wanted& wanted) {
    if (!snapshot_ || !snapshot_->folders_) return children(place);
    const auto held = snapshot_->folders_->find(place);
    if (held == snapshot_->folders_->end()) return children(place);
    if (!isCurrent(place, held->second.listing.identity)) return checks_->listed.at(place);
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
    return FileStamp::ofStatus(*info);
}

} // namespace kestrane

/*
 * Creates found items, attaches to them the identity of the entry a walk met, and hashes them by
 * the fields their equality compares.
 */
#include "engine/foundation/ScanItem.h"

#include <utility>

namespace kestrane {

// The flag tests the member note_, which is declared before holdsKnowledge_ and so is already set;
// an empty note still counts as one.
ScanItem::ScanItem(std::filesystem::path url, std::int64_t size, std::optional<Date> modified,
                   std::optional<std::string> note, bool holdsKnowledge)
    : url_(std::move(url)), size_(size), modified_(modified), note_(std::move(note)),
      holdsKnowledge_(holdsKnowledge && note_.has_value()) {}

// Without a folder status the folder stays empty, and such an identity never equals one of the
// same entry that has its folder.
ItemIdentity ItemIdentity::of(const struct stat& entry, const std::optional<struct stat>& folder) {
    ItemIdentity identity{FileID::ofStatus(entry), std::nullopt};
    if (folder) identity.folder = FileID::ofStatus(*folder);
    return identity;
}

std::optional<ItemIdentity> ItemIdentity::ofEntry(std::uint64_t device, std::uint64_t inode) {
    if (inode == 0) return std::nullopt;
    return ItemIdentity{FileID{static_cast<std::int64_t>(device), inode}, std::nullopt};
}

ScanItem ScanItem::withIdentity(std::optional<ItemIdentity> identity) const& {
    ScanItem copy = *this;
    copy.identity_ = std::move(identity);
    return copy;
}

// The std::move is needed because *this is an lvalue even here; without it the return would copy
// the path and the note.
ScanItem ScanItem::withIdentity(std::optional<ItemIdentity> identity) && {
    identity_ = std::move(identity);
    return std::move(*this);
}

} // namespace kestrane

namespace {

// The shifts of the running seed make the order of calls matter, so the same values mixed in
// another order usually give another hash.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

// The identity stays out, so an item hashes alike before and after withIdentity().
std::size_t std::hash<kestrane::ScanItem>::operator()(const kestrane::ScanItem& item) const noexcept {
    // Same fields, same order as equality; absent optionals hash apart from present ones.
    std::size_t seed = std::filesystem::hash_value(item.url());
    combine(seed, std::hash<std::int64_t>{}(item.size()));
    combine(seed, item.modified().has_value());
    if (item.modified())
        combine(seed, std::hash<std::int64_t>{}(item.modified()->time_since_epoch().count()));
    combine(seed, item.note().has_value());
    if (item.note()) combine(seed, std::hash<std::string>{}(*item.note()));
    combine(seed, std::hash<bool>{}(item.holdsKnowledge()));
    return seed;
}

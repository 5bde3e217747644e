#pragma once

#include "engine/foundation/FileID.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace kestrane {

// Which entry a walk met: the entry itself and the folder it lay in, as `fstatat` on the walk's
// held folder reported them. A removal acts only on an entry that still is this one.
struct ItemIdentity {
    FileID item;
    std::optional<FileID> folder;
    bool operator==(const ItemIdentity&) const = default;

    // From what the walk's fstatat reported of the entry and, where it held it, of its folder.
    static ItemIdentity of(const struct stat& entry, const std::optional<struct stat>& folder);
    // Of an entry whose folder the walk did not keep; nothing for inode 0, which no file has (a
    // record made without a walk).
    static std::optional<ItemIdentity> ofEntry(std::uint64_t device, std::uint64_t inode);
};

// One file or folder a finder found. Fields are fixed at creation; the class stays assignable so
// lists of items can be filtered in place.
class ScanItem {
public:
    using Date = std::chrono::system_clock::time_point;

    // An item only holds knowledge when a note says what it is; without a note the flag is dropped.
    ScanItem(std::filesystem::path url, std::int64_t size, std::optional<Date> modified = std::nullopt,
             std::optional<std::string> note = std::nullopt, bool holdsKnowledge = false);

    const std::filesystem::path& id() const { return url_; }
    const std::filesystem::path& url() const { return url_; }
    std::int64_t size() const { return size_; }
    const std::optional<Date>& modified() const { return modified_; }
    const std::optional<std::string>& note() const { return note_; }
    bool holdsKnowledge() const { return holdsKnowledge_; }

    // The entry the walk met, when a walk stands behind the item; an item chosen by hand gets it
    // when it is confirmed. Not part of the item's equality: the same place found twice is one item.
    const std::optional<ItemIdentity>& identity() const { return identity_; }
    ScanItem withIdentity(std::optional<ItemIdentity> identity) const&;
    // The same without a copy of the path, from an item no longer needed.
    ScanItem withIdentity(std::optional<ItemIdentity> identity) &&;

    friend bool operator==(const ScanItem& a, const ScanItem& b) {
        return a.url_ == b.url_ && a.size_ == b.size_ && a.modified_ == b.modified_ && a.note_ == b.note_ &&
               a.holdsKnowledge_ == b.holdsKnowledge_;
    }

private:
    std::filesystem::path url_;
    std::int64_t size_;
    std::optional<Date> modified_;
    std::optional<std::string> note_;
    bool holdsKnowledge_;
    std::optional<ItemIdentity> identity_;
};

} // namespace kestrane

template <> struct std::hash<kestrane::ScanItem> {
    std::size_t operator()(const kestrane::ScanItem& item) const noexcept;
};

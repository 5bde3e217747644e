#pragma once

#include "engine/duplicates/KeepSelection.h"
#include "engine/foundation/ScanItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// How one file shares its storage with clones: a family of files that share blocks under one clone
// id, or (without a family) a file whose blocks may be shared with some unnamed other file.
struct CloneShare {
    struct Family {
        std::uint64_t device = 0;
        std::uint64_t cloneID = 0;
        bool operator==(const Family&) const = default;
        auto operator<=>(const Family&) const = default;
    };

    std::optional<Family> family;
    std::int64_t familySize = 1;  // files in the family; 1 without one
    std::int64_t privateSize = 0; // bytes no clone shares

    bool operator==(const CloneShare&) const = default;
};

// One member of a group of identical files.
struct DuplicateFile {
    ScanItem item; // size: allocated bytes
    std::optional<ScanItem::Date> created;
    std::optional<CloneShare> clone;
    // The file had further hard links when the group was made: removing this name frees nothing.
    bool linkedElsewhere = false;

    const std::filesystem::path& id() const { return item.url(); }
    bool operator==(const DuplicateFile&) const = default;
};

// Files with byte-identical content, the one to keep first.
struct DuplicateGroup {
    using Url = std::filesystem::path;

    std::string id;                   // SHA-256 of the content, 64 lower-case hex digits
    std::vector<DuplicateFile> files; // keep order, at least two
    KeepSelection selection;

    // The items of the members in `urls`, in member order, each sized by what removing it frees:
    // a clone family's shared storage counts once and only when the whole family goes, and a name
    // whose file has other links frees nothing.
    std::vector<ScanItem> freedItems(const std::set<Url>& urls) const;
    std::vector<ScanItem> selectedItems() const;
    std::int64_t selectedSize() const;
    // What removing every member but the first frees.
    std::int64_t wastedSize() const;

    // The group without the members the predicate matches, with a fresh default preselection;
    // unchanged when none matches; nothing when fewer than two remain.
    std::optional<DuplicateGroup> excluding(const std::function<bool(const Url&)>& matches) const;

    bool operator==(const DuplicateGroup&) const = default;

private:
    bool isChosen(const DuplicateFile& file, std::size_t place) const;
    template <class Chosen> std::vector<ScanItem> freedItemsOf(Chosen&& chosen) const;
};

} // namespace kestrane

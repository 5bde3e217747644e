#pragma once

#include "engine/storage/WalkedFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::duplicatescan {

// The files a duplicate scan walked, held flat: one array per field and every name in one arena,
// each folder's path once. A scan holds every file of the tree until its groups are made, so a
// file costs a few words here instead of a path object and its dates apiece. Names are kept as
// the walk gave them, any bytes but '/' and NUL, each ended by a NUL so it can be opened as it is.
class WalkedRecords {
public:
    // Appends a file, taken as the last of the records' folder when its folder is that one.
    void add(const WalkedFile& file);
    // Keeps only the records `keep` is true for, in their order, and only their names.
    void keepOnly(const std::vector<bool>& keep);

    std::uint32_t count() const { return static_cast<std::uint32_t>(sizes_.size()); }
    std::int64_t size(std::uint32_t at) const { return sizes_[at]; }
    std::uint64_t device(std::uint32_t at) const { return devices_[at]; }
    std::uint64_t inode(std::uint32_t at) const { return inodes_[at]; }
    // The folder's path, without a slash at its end but for "/" itself.
    std::string_view folder(std::uint32_t at) const;
    // The folder's number among those met (kept when records are dropped), and how many were met.
    std::uint32_t folderNumber(std::uint32_t at) const { return folderOf_[at]; }
    std::uint32_t folderCount() const {
        return folderStarts_.empty() ? 0 : static_cast<std::uint32_t>(folderStarts_.size() - 1);
    }
    // The file's name in its folder, NUL-terminated in the arena.
    const char* name(std::uint32_t at) const { return names_.data() + nameStarts_[at]; }
    std::string path(std::uint32_t at) const;
    std::optional<WalkedFile::Date> modified(std::uint32_t at) const;
    // The file as the walk met it, made anew.
    WalkedFile walked(std::uint32_t at) const;

private:
    static constexpr std::int64_t noDate = INT64_MIN;

    std::vector<std::int64_t> sizes_;
    std::vector<std::int64_t> allocated_;
    std::vector<std::uint64_t> devices_;
    std::vector<std::uint64_t> inodes_;
    std::vector<std::int64_t> modified_; // ticks of the system clock, noDate when none
    std::vector<std::int64_t> created_;
    std::vector<std::uint32_t> folderOf_;
    std::vector<std::uint64_t> nameStarts_;
    std::string names_;
    std::vector<std::uint64_t> folderStarts_; // into folders_, one past the last folder's end too
    std::string folders_;
};

} // namespace kestrane::duplicatescan

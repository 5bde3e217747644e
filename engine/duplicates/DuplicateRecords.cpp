/*
 * Packs walked files into parallel arrays and rebuilds paths, dates and whole records from them on
 * request. `add` splits a path into folder and name, stores the folder's text only when it differs
 * from the last one, and pushes one entry to each per-file array, so one index reads them all.
 * `keepOnly` closes the gaps left by dropped files, after which earlier indexes no longer name the
 * same files.
 */
#include "engine/duplicates/DuplicateRecords.h"

#include <optional>

namespace kestrane::duplicatescan {

namespace {

// A missing date is stored as `none`, so that one tick value cannot stand for a real date when
// `dateOf` reads it back.
std::int64_t ticksOf(const std::optional<WalkedFile::Date>& date, std::int64_t none) {
    return date ? static_cast<std::int64_t>(date->time_since_epoch().count()) : none;
}

std::optional<WalkedFile::Date> dateOf(std::int64_t ticks, std::int64_t none) {
    if (ticks == none) return std::nullopt;
    return WalkedFile::Date(WalkedFile::Date::duration(ticks));
}

// Compacts in place: `kept` never runs ahead of `at`, so no value is overwritten before it is
// read. `keep` needs an entry for each value.
template <class Value> void keepIn(std::vector<Value>& values, const std::vector<bool>& keep) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < values.size(); ++at)
        if (keep[at]) values[kept++] = values[at];
    values.resize(kept);
    values.shrink_to_fit();
}

} // namespace

void WalkedRecords::add(const WalkedFile& file) {
    const std::string& path = file.url.native();
    const auto slash = path.rfind('/');
    // "/a/b" gives the folder "/a" and the name "b", "/b" gives "/" and "b", and a bare "b" gives
    // an empty folder.
    const std::string_view parent = slash == std::string::npos ? std::string_view()
                                    : slash == 0               ? std::string_view("/")
                                                               : std::string_view(path).substr(0, slash);
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    // The walk lists a folder's files together: a folder met again later is simply kept twice.
    if (folderStarts_.empty() ||
        std::string_view(folders_).substr(folderStarts_[folderStarts_.size() - 2]) != parent) {
        // The leading 0 makes each folder end where the next starts: "/a" then "/a/c" leaves the
        // starts 0, 2, 6.
        if (folderStarts_.empty()) folderStarts_.push_back(0);
        folders_.append(parent);
        folderStarts_.push_back(folders_.size());
    }
    sizes_.push_back(file.logicalSize);
    allocated_.push_back(file.allocatedSize);
    devices_.push_back(file.device);
    inodes_.push_back(file.inode);
    modified_.push_back(ticksOf(file.modified, noDate));
    created_.push_back(ticksOf(file.created, noDate));
    // The last start is only an end mark, so the newest folder's number is the size less 2.
    folderOf_.push_back(static_cast<std::uint32_t>(folderStarts_.size() - 2));
    nameStarts_.push_back(names_.size());
    names_.append(name);
    names_.push_back('\0');
}

void WalkedRecords::keepOnly(const std::vector<bool>& keep) {
    std::string names;
    // Names are copied while the old arena and the later old starts are still in place. With "a",
    // "bb", "c" at 0, 2, 5 and the first dropped, the new starts are 0 and 3. Folder texts stay,
    // so folder numbers keep their meaning.
    for (std::size_t at = 0; at < nameStarts_.size(); ++at)
        if (keep[at]) {
            const std::uint64_t start = names.size();
            names.append(name(static_cast<std::uint32_t>(at)));
            names.push_back('\0');
            nameStarts_[at] = start;
        }
    names.shrink_to_fit();
    names_ = std::move(names);
    keepIn(sizes_, keep);
    keepIn(allocated_, keep);
    keepIn(devices_, keep);
    keepIn(inodes_, keep);
    keepIn(modified_, keep);
    keepIn(created_, keep);
    keepIn(folderOf_, keep);
    keepIn(nameStarts_, keep);
}

std::string_view WalkedRecords::folder(std::uint32_t at) const {
    const std::uint32_t folder = folderOf_[at];
    return std::string_view(folders_).substr(folderStarts_[folder],
                                             folderStarts_[folder + 1] - folderStarts_[folder]);
}

std::string WalkedRecords::path(std::uint32_t at) const {
    const std::string_view parent = folder(at);
    const std::string_view leaf = name(at);
    // Sized once: the path is kept by the group its file joins.
    std::string path;
    path.reserve(parent.size() + 1 + leaf.size());
    path.append(parent);
    // The root folder already ends in a slash, and an empty folder must not turn a relative name
    // into an absolute path.
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(leaf);
    return path;
}

std::optional<WalkedFile::Date> WalkedRecords::modified(std::uint32_t at) const {
    return dateOf(modified_[at], noDate);
}

WalkedFile WalkedRecords::walked(std::uint32_t at) const {
    WalkedFile file;
    file.url = path(at);
    file.logicalSize = sizes_[at];
    file.allocatedSize = allocated_[at];
    file.modified = dateOf(modified_[at], noDate);
    file.created = dateOf(created_[at], noDate);
    file.device = devices_[at];
    file.inode = inodes_[at];
    return file;
}

} // namespace kestrane::duplicatescan

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrane {

// A folder held open by its descriptor, for walks in folders that other programs may change
// while they run. Going down from a held folder never follows a link: each step opens a real
// folder at its own name, so a folder swapped for a link after it was judged is never entered,
// and a listing always reads the very folder that was opened. Used by one thread at a time.
//
// Beside RootedFolder: a HeldFolder trusts the way to its base (links on it are followed, no owner
// is judged) and holds a readable descriptor, so it lists folders and reads files; it serves the
// scans that walk down from a base the caller chose. A RootedFolder is reached from "/" itself with
// no link anywhere on the way and its owners judged, and holds an O_PATH descriptor that cannot
// list (it reads a file only of a trusted owner): it serves the privileged path, which judges a
// place before root changes anything in it.
class HeldFolder {
public:
    // What an entry is, links not followed.
    enum class Kind { folder, file, link, other };

    // Opens the folder at path; links in path itself are followed (the way to a base folder is
    // the caller's to trust). Absent when it is no folder or cannot be opened.
    static std::optional<HeldFolder> open(const std::filesystem::path& path);

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // The path this folder was reached by (the opened path joined with the names gone down).
    const std::filesystem::path& path() const { return path_; }
    // The descriptor, for a walk that goes on below this folder by descriptor; it stays this
    // folder's (closed with it).
    int descriptor() const { return descriptor_; }

    // The real folder named `name` in this one; absent when the name is missing, is a link or
    // anything but a folder, or is no single name ("", ".", "..", one with a slash).
    std::optional<HeldFolder> child(const std::string& name) const;
    // Goes down the relative path's names one by one, each a real folder.
    std::optional<HeldFolder> descend(const std::filesystem::path& relative) const;

    // The entry named `name` as it is (a link described, not followed); absent when missing or
    // unreadable.
    std::optional<struct stat> status(const std::string& name) const;
    // This folder's own status, as the descriptor holds it: tells whether a later open of the same
    // path reached the same, unchanged folder (device, inode, change times).
    std::optional<struct stat> ownStatus() const;
    std::optional<Kind> kindOf(const std::string& name) const;
    // The bytes of the regular file `name` in this folder, opened without following a link or
    // waiting (a FIFO answers at once); absent when it is anything else, holds more than `limit`
    // bytes, or cannot be read.
    std::optional<std::string> readFile(const std::string& name, std::size_t limit) const;

    // Calls visit for every entry of this folder, in directory order ("." and ".." left out),
    // with the kind the directory reports (asked of the entry only where it reports none; an
    // entry that vanished meanwhile is left out). Answers false when the folder could not be read
    // to its end; the entries read until then have been visited.
    bool list(const std::function<void(const std::string& name, Kind kind)>& visit) const;
    // The names of the real folders in this one (links left out), in directory order; those read
    // until a failure when it cannot be read to its end.
    std::vector<std::string> folderNames() const;

private:
    HeldFolder(int descriptor, std::filesystem::path path)
        : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_ = -1;
    std::filesystem::path path_;
};

} // namespace kestrane

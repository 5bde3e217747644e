#pragma once

#include "platform/FileStatus.h"
#include "platform/WorkerPool.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace kestrane {

// How many bytes items occupy on disk: allocated blocks, not apparent length, with every
// hard-linked file counted once by its (device, inode). Symbolic links are never followed and add
// nothing; a folder's own entry adds nothing, only its contents do. Mount points below a measured
// folder are entered like any other folder. Unreadable items count 0 bytes.
class FileSizer {
public:
    // What is counted of one item, read from the file system with one call.
    struct Item {
        std::int64_t size = 0;                // allocated bytes (block count * 512), 0 when not reported
        std::uint64_t linkCount = 0;          // 0 when not reported
        std::optional<FileIdentity> identity; // none when the inode was not reported
    };

    struct Tally {
        std::int64_t single = 0; // files counted directly
        // One entry per hard-linked file.
        std::unordered_map<FileIdentity, std::int64_t, FileIdentity::Hash> linked;

        // single plus every linked size; negative sizes are ignored and the sum saturates.
        std::int64_t sum() const noexcept;
        // Counts one item: a file with two or more links under its identity (replacing an earlier
        // value for it), any other item into single.
        void add(const Item& item);
    };

    // Allocated bytes of a file, or of everything below a folder. With splitting >= 1 the folder is
    // measured in parallel on up to `workers` threads of the pool (ConcurrentWork::workers() in the overload
    // without it): whichever worker runs dry takes a folder from the others, at any depth, so one
    // large folder never keeps the rest waiting. nullopt only when the stop was requested: a
    // stopped measurement never answers a partial total.
    // The home folder does not change the result; callers pass it for their own bookkeeping.
    static std::optional<std::int64_t> allocatedSize(const std::filesystem::path& item,
                                                     const std::filesystem::path& home, int splitting,
                                                     std::stop_token stop = {});
    static std::optional<std::int64_t> allocatedSize(const std::filesystem::path& item,
                                                     const std::filesystem::path& home, int splitting,
                                                     int workers, std::stop_token stop = {},
                                                     WorkerPool& pool = WorkerPool::process());

    // Everything below a folder, walked on the calling thread. An unreadable folder (or one that is
    // a symbolic link) gives an empty tally; nullopt when the stop was requested during the walk.
    static std::optional<Tally> tally(const std::filesystem::path& folder, const std::filesystem::path& home,
                                      std::stop_token stop = {});

    // What an entry is, links not followed, as the folder's listing tells (asked of the entry
    // only where the listing does not say).
    enum class Kind { folder, file, link, other };
    // What the walk lists near the top of the tree, for a caller that needs those names too and
    // so need not list the folders a second time. Each folder's entries come in listing order and
    // before those of the folders below it; a folder that could not be opened reports nothing.
    struct Listing {
        // Folders down to this many levels below the measured one report (0: only its own entries).
        int depth = 0;
        // `folder` is the path of the entry's folder relative to the measured one ("" for it).
        std::function<void(const std::string& folder, const std::string& name, Kind kind)> entry;
        // A reporting folder that could not be read to its end.
        std::function<void(const std::string& folder)> incomplete;
    };
    static std::optional<Tally> tally(const std::filesystem::path& folder, const std::filesystem::path& home,
                                      const Listing& listing, std::stop_token stop = {});
    // The real folder `name` in the folder open on `parent` (a link there is not followed).
    static std::optional<Tally> tally(int parent, const std::string& name, const Listing& listing,
                                      std::stop_token stop = {});

    FileSizer() = delete;
};

} // namespace kestrane

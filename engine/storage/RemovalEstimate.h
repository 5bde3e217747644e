#pragma once

#include "engine/foundation/CloneInfo.h"
#include "engine/foundation/FolderEntry.h"
#include "engine/storage/DirectoryIndex.h"

#include <cstdint>
#include <filesystem>
#include <unordered_map>

namespace kestrane {

// How much space removing one file or folder frees: the blocks nothing outside it still uses.
// Hard links are settled against the links met inside the path, shared blocks against what the
// file system says of them.
struct RemovalEstimate {
    std::int64_t freed = 0;
    bool isLowerBound = false;        // more may be freed (unreadable places, shared blocks)
    bool sharesBlocksOutside = false; // some blocks stay: links or clone siblings outside

    bool operator==(const RemovalEstimate&) const = default;

    // The estimate for the item at `item` (a final link is not followed). The home folder does
    // not change the result. Never throws.
    static RemovalEstimate of(const std::filesystem::path& item, const std::filesystem::path& home);
    // The same with the clone facts from `clones`.
    static RemovalEstimate of(const std::filesystem::path& item, const std::filesystem::path& home,
                              const CloneInfo::Reader& clones);

    // The running state of one estimate.
    class Tally {
    public:
        void add(const FolderEntry& entry);
        void addInode(const FolderEntry& entry);
        void markLowerBound() { isLowerBound_ = true; }
        RemovalEstimate result() const;

    private:
        struct Linked {
            std::uint32_t seen = 0;
            FolderEntry entry;
        };
        struct Shared {
            std::uint32_t seen = 0;
            std::uint32_t of = 0;
            std::int64_t size = 0;
            std::int64_t privateBytes = 0;
        };
        using Identity = DirectoryIndex::FileIdentity;
        using Hash = DirectoryIndex::FileIdentityHash;

        std::int64_t freed_ = 0;
        bool isLowerBound_ = false;
        std::unordered_map<Identity, Linked, Hash> links_;
        std::unordered_map<Identity, Shared, Hash> families_;
    };
};

} // namespace kestrane

#pragma once

#include "engine/storage/StorageSnapshot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane {

// One folder whose size changed between two snapshots.
struct StorageChange {
    std::string path; // relative, as in StorageSnapshot::folders
    std::int64_t before = 0;
    std::int64_t after = 0;
    std::int64_t delta() const { return after - before; }
    bool operator==(const StorageChange&) const = default;
};

// What grew and what shrank between two snapshots, each change listed at the deepest folder that
// carries 80 % or more of it rather than at each of its ancestors.
class StorageComparison {
public:
    static constexpr std::int64_t minimumChange = 100'000'000;

    // The changes of at least `minimum` bytes, largest first (equal ones by path).
    static std::vector<StorageChange> changes(const StorageSnapshot& from, const StorageSnapshot& to,
                                              std::int64_t minimum);

    StorageComparison() = delete;
};

} // namespace kestrane

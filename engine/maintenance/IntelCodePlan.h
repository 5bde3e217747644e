#pragma once

#include "engine/maintenance/MachOFat.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {

// What thinning one app changes, file by file.
struct IntelCodePlan {
    struct File {
        // Relative to the app bundle's canonical root, without a leading "/".
        std::string path;
        // The arm64 slice that stays.
        FatSlice slice;
        // The file's size minus the slice's.
        std::int64_t freed = 0;
        bool operator==(const File&) const = default;
    };
    // Sorted by path.
    std::vector<File> files;
    bool operator==(const IntelCodePlan&) const = default;
};

// Finds the files of an app that thinning would change. Code is what the signatures say is code:
// each bundle's main executable and what its sealed resource list declares as nested code,
// followed down through nested bundles (at most seven levels below the app); what a seal lists as
// a plain resource is never touched. Reads property lists, folder entries, link destinations and
// the head of candidate files only; keeps no state, so apps may be planned in parallel.
class IntelCodePlanner {
public:
    explicit IntelCodePlanner(std::filesystem::path app) : app_(std::move(app)) {}

    IntelCodePlan plan() const;

    // Whether lstat finds a folder (a link to one is not).
    static bool isDirectory(const std::filesystem::path& path);

private:
    std::filesystem::path app_;
};

} // namespace kestrane

#include "engine/duplicates/DuplicateScanSteps.h"
#include "engine/storage/UserFileWalker.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace kestrane::duplicatescan {

std::optional<Collected> collect(const fs::path& home, const std::optional<fs::path>& root,
                                 std::int64_t minimumSize, const Reporter& report,
                                 const std::stop_token& stop) {
    Collected collected;
    std::vector<WalkedFile>& files = collected.files;
    // One candidate per inode, in walk order.
    std::set<InodeKey> seen;
    std::int64_t walked = 0;
    const std::int64_t floor = std::max<std::int64_t>(minimumSize, 1);
    const bool whole = UserFileWalker::walk(
        root.value_or(home), home,
        [&](const WalkedFile& file) {
            if (file.logicalSize < floor || file.isManaged) return;
            if (++walked % 5000 == 0) report(Phase::collecting, walked, 0);
            if (!seen.insert(InodeKey{file.device, file.inode}).second) return;
            files.push_back(file);
        },
        stop);
    if (!whole || stop.stop_requested()) return std::nullopt;
    report(Phase::collecting, walked, walked);
    seen.clear();

    // Only lengths that occur more than once are read at all.
    std::map<std::int64_t, std::uint32_t> lengths;
    for (const WalkedFile& file : files)
        ++lengths[file.logicalSize];
    for (std::uint32_t index = 0; index < files.size(); ++index)
        if (lengths[files[index].logicalSize] > 1) {
            collected.candidates.push_back(index);
            collected.devices.insert(files[index].device);
        }
    return collected;
}

} // namespace kestrane::duplicatescan

/*
 * Lists large files by letting UserFileWalker visit the home folder, keeping those at or above the
 * minimum allocated size and sorting them once the walk has ended.
 */
#include "engine/storage/LargeFileFinder.h"

#include "engine/storage/UserFileWalker.h"

#include <algorithm>
#include <fcntl.h>

namespace kestrane {

std::vector<LargeFile> LargeFileFinder::scan(const std::filesystem::path& home, std::int64_t minimumSize,
                                             std::stop_token stop) {
    // Uses the system's clone reader; the overload below takes any other.
    return scan(home, minimumSize, std::move(stop), &CloneInfo::readAt);
}

std::vector<LargeFile> LargeFileFinder::scan(const std::filesystem::path& home, std::int64_t minimumSize,
                                             std::stop_token stop, const CloneInfo::Reader& clones) {
    std::vector<LargeFile> found;
    UserFileWalker::walk(
        home, home,
        [&](const WalkedFile& file) {
            // The size test first: only listed files cost a type lookup and a clone read.
            if (file.allocatedSize < minimumSize) return;
            // Takes the later date: accessed on 1 May and modified on 3 May gives 3 May. A missing
            // date gives way to the other.
            std::optional<ScanItem::Date> lastOpened = file.accessed;
            if (file.modified && (!lastOpened || *file.modified > *lastOpened)) lastOpened = file.modified;
            // If the clone facts cannot be read, the file is still listed, with isClone false.
            const auto facts = clones(AT_FDCWD, file.url.c_str());
            found.push_back(LargeFile{ScanItem(file.url, file.allocatedSize, file.modified)
                                          .withIdentity(ItemIdentity::ofEntry(file.device, file.inode)),
                                      lastOpened, FileKinds::of(file.url), facts && facts->isClone()});
        },
        std::move(stop));
    // Sorting comes after the walk, so a stopped walk is sorted too.
    std::stable_sort(found.begin(), found.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.item.size() > b.item.size(); });
    return found;
}

} // namespace kestrane

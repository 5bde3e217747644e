/*
 * Finds photos that look alike and turns them into ranked groups. scan() walks the folder for
 * candidates, fingerprints them one at a time, sorts the results and hands the hashes to group(),
 * whose clusters are lists of places in that sorted list. Clusters of two or more go through
 * makeGroup(), which ranks the photos and builds their selection. The sort has to come before the
 * clustering, because greedy clustering depends on the order of its input. A stop request noticed
 * on the way discards all partial work and gives an empty result.
 */
#include "engine/duplicates/SimilarPhotoFinder.h"

#include "engine/duplicates/DuplicateFinder.h"
#include "engine/duplicates/ImageFiles.h"
#include "engine/foundation/LocalFile.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/storage/UserFileWalker.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace kestrane {

bool SimilarPhotoFinder::isImage(const fs::path& file) {
    return ImageFiles::isImage(file) && !ImageFiles::isSvg(file);
}

std::optional<PixelSize> SimilarPhotoFinder::pixelSize(std::span<const std::uint8_t> bytes) {
    return ImageDecoder::storedSize(bytes);
}

std::vector<SimilarPhotoGroup> SimilarPhotoFinder::scan(const fs::path& home,
                                                        const std::optional<fs::path>& root,
                                                        const Progress& progress, std::stop_token stop) {
    const SafetyPolicy policy(home, std::nullopt, std::nullopt, {});
    std::vector<WalkedFile> candidates;
    const bool walked = UserFileWalker::walk(
        root.value_or(home), home,
        [&](const WalkedFile& file) {
            if (file.logicalSize >= minimumSize && !file.isManaged && isImage(file.url))
                candidates.push_back(file);
        },
        stop);
    if (!walked || stop.stop_requested()) return {};

    std::vector<Analysed> analysed;
    const auto total = static_cast<std::int64_t>(candidates.size());
    std::int64_t done = 0;
    for (const WalkedFile& file : candidates) {
        if (stop.stop_requested()) return {};
        // One file's bytes and pixels live only inside this scope.
        [&] {
            // Each return below leaves only the lambda: a file that cannot be read or decoded is
            // skipped but still counts as done.
            const auto bytes = LocalFile::contents(file.url, maximumSize);
            if (!bytes) return;
            const auto size = pixelSize(*bytes);
            if (!size) return;
            const auto thumbnail = ImageHash::thumbnail(*bytes);
            if (!thumbnail) return;
            const auto words = ImageHash::hash(*thumbnail);
            if (!words) return;
            analysed.push_back(Analysed{file, size->width, size->height,
                                        PhotoHash{(*words)[0], (*words)[1], (*words)[2], (*words)[3]}});
        }();
        ++done;
        // Reports every 20 files and once at the end: 45 candidates give 20, 40 and 45, while 40
        // give 20 and 40, the last one just once. Without candidates nothing is reported.
        if (progress && done % 20 == 0)
            progress(PhotoScanProgress{done, total});
        else if (progress && done == total)
            progress(PhotoScanProgress{done, done});
    }

    // Oldest first (undated last), then by path, so clusters grow in a fixed order.
    std::stable_sort(analysed.begin(), analysed.end(), [](const Analysed& a, const Analysed& b) {
        const auto dateA = a.file.oldestDate();
        const auto dateB = b.file.oldestDate();
        if (dateA != dateB) {
            // Equal dates, including two missing ones, never get here, so at most one side is
            // undated and the order stays consistent for the sort.
            if (!dateA) return false;
            if (!dateB) return true;
            return *dateA < *dateB;
        }
        return UnicodeText::composedBefore(a.file.url.string(), b.file.url.string());
    });
    // Same order as analysed, since the clusters refer to photos by their index here; analysed
    // must not be reordered from now on.
    std::vector<PhotoHash> hashes;
    hashes.reserve(analysed.size());
    for (const Analysed& photo : analysed)
        hashes.push_back(photo.hash);
    const auto clusters = group(hashes, stop);
    if (!clusters) return {};

    std::vector<SimilarPhotoGroup> groups;
    for (const auto& cluster : *clusters) {
        if (cluster.size() < 2) continue;
        std::vector<Analysed> members;
        for (const std::size_t index : cluster)
            members.push_back(analysed[index]);
        groups.push_back(makeGroup(std::move(members), policy));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const SimilarPhotoGroup& a, const SimilarPhotoGroup& b) {
                         if (a.photos.size() != b.photos.size()) return a.photos.size() > b.photos.size();
                         return UnicodeText::composedBefore(a.id, b.id);
                     });
    return groups;
}

std::optional<std::vector<std::vector<std::size_t>>>
SimilarPhotoFinder::group(const std::vector<PhotoHash>& hashes, std::stop_token stop) {
    std::vector<std::vector<std::size_t>> clusters;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        // Looked at for photos 0, 256, 512 and so on. A stop gives nullopt, which differs from the
        // empty list that no hashes give.
        if (i % 256 == 0 && stop.stop_requested()) return std::nullopt;
        bool joined = false;
        for (auto& cluster : clusters) {
            // One close member is enough: a distance of 15 joins, 16 does not. Two members may
            // therefore be further apart than the limit when a third lies between them, and
            // clusters are never merged afterwards.
            for (const std::size_t member : cluster)
                if (hashes[i].distance(hashes[member]) < closeDistance) {
                    joined = true;
                    break;
                }
            if (joined) {
                // Appended only after the member loop has ended, since growing the vector could
                // invalidate that loop's iterators. The break keeps each photo in one cluster.
                cluster.push_back(i);
                break;
            }
        }
        if (!joined) clusters.push_back({i});
    }
    return clusters;
}

SimilarPhotoGroup SimilarPhotoFinder::makeGroup(std::vector<Analysed> cluster, const SafetyPolicy& policy) {
    std::stable_sort(cluster.begin(), cluster.end(), [](const Analysed& a, const Analysed& b) {
        // Widened before multiplying: 50,000 by 50,000 is 2.5 billion, more than a 32-bit int
        // holds.
        const auto pixelsA = static_cast<std::int64_t>(a.width) * a.height;
        const auto pixelsB = static_cast<std::int64_t>(b.width) * b.height;
        if (pixelsA != pixelsB) return pixelsA > pixelsB;
        return DuplicateFinder::keepOrder(a.file, b.file);
    });
    // Taken after the sort, so the id is the path of the best ranked photo; an empty cluster gets
    // an empty id.
    SimilarPhotoGroup group{cluster.empty() ? std::string() : cluster.front().file.url.string(),
                            {},
                            KeepSelection({}, {}, false)};
    std::vector<fs::path> urls;
    std::set<fs::path> removable;
    for (const Analysed& photo : cluster) {
        // Read from the disk now. When the status or its link count is unavailable, the photo
        // counts as not linked elsewhere.
        const auto status = FileStatus::of(AT_FDCWD, photo.file.url.c_str());
        group.photos.push_back(
            SimilarPhoto{ScanItem(photo.file.url, photo.file.allocatedSize, photo.file.modified)
                             .withIdentity(ItemIdentity::ofEntry(photo.file.device, photo.file.inode)),
                         photo.file.created, photo.width, photo.height,
                         status && status->hasLinkCount && status->linkCount > 1});
        if (policy.canRemove(photo.file.url)) removable.insert(photo.file.url);
        urls.push_back(photo.file.url);
    }
    // The urls are in ranked order, so the first one is the member to keep.
    group.selection = KeepSelection(urls, removable, false);
    return group;
}

} // namespace kestrane

/*
 * Gathers the files below the drive's roots whose local copy can go, and evicts a chosen list of
 * them. A scan asks the drive whether it is usable, locates the roots and sends one Walk through
 * them, which sorts files into offered entries and counts of held-back ones. A release starts from
 * plain items and puts each through placeRefusal, the drive's status, CloudReleaseRule and a fresh
 * size before the eviction. Scan and release use the same rule for the cloud state, and both
 * report problems in their result instead of throwing them on.
 */
#include "engine/storage/ICloudRelease.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FolderReader.h"
#include "engine/foundation/PackageTable.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/storage/CloudReleaseRefused.h"
#include "engine/storage/CloudReleaseRule.h"
#include "engine/storage/FolderOpening.h"
#include "engine/storage/UserFileWalker.h"
#include "platform/FileStatus.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unordered_set>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Kind = CloudReleaseRefusal::Kind;

// Compares whole components: "/a/../b" has a dot part, "/a/b..c" has none.
bool hasDotParts(const std::string& path) {
    for (const std::string_view part : TextSplit::pieces(path, '/'))
        if (part == "." || part == "..") return true;
    return false;
}

// The places a scan could not read, with the first failure's text.
struct Failures {
    std::vector<fs::path> urls;
    // Set by the first add and then kept, so the message belongs to urls.front().
    std::optional<std::string> firstMessage;

    void add(const fs::path& url, const std::string& message) {
        urls.push_back(url);
        if (!firstMessage) firstMessage = message;
    }
};

// A folder waiting on the stack. It is opened some time after its parent was listed, so the
// identity seen then travels along for FolderOpening::open.
struct Pending {
    std::string path;
    std::optional<FolderOpening::Identity> identity; // as listed in the parent; none for a root
};

// One Walk serves all roots of a scan, because seen_ has to span them. It writes straight into the
// caller's scan and failures, which must outlive it and hold partial results after a stop.
class Walk {
public:
    Walk(const ICloudDrive& drive, std::stop_token stop, CloudScan& scan, Failures& failures)
        : drive_(drive), stop_(std::move(stop)), scan_(scan), failures_(failures) {}

    // False when stopped.
    bool root(const std::string& rootPath) {
        // Pre-order in name order: a folder's entries before the next sibling of the folder.
        std::vector<Pending> stack{{rootPath, std::nullopt}};
        // Declared outside the loop so that its storage is reused from folder to folder.
        std::vector<FolderEntry> listing;
        while (!stack.empty()) {
            // Taken out by value before the pop: the pushes further down may reallocate the stack,
            // and a reference into it would dangle.
            Pending folder = std::move(stack.back());
            stack.pop_back();
            int error = 0;
            const auto opened = FolderOpening::open(folder.path, folder.identity, &error);
            if (!opened) {
                // A folder that cannot be opened costs only its own subtree. A root is recorded
                // under the same text it was walked with, which scan() relies on to recognise
                // failed roots.
                failures_.add(folder.path, std::strerror(error));
                continue;
            }
            listing.clear();
            // Cleared so that an older error is not reported for this read; a read that fails
            // without setting errno is reported as EIO. Entries delivered before the failure are
            // still examined below.
            errno = 0;
            if (!reader_.read(opened->descriptor(),
                              [&](const FolderEntry& entry) { listing.push_back(entry); }))
                failures_.add(folder.path, std::strerror(errno != 0 ? errno : EIO));
            // Makes the result independent of the order in which the file system lists the folder.
            std::sort(listing.begin(), listing.end(),
                      [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
            // Marks where this folder's children begin on the stack. Subfolders a, b, c are pushed
            // in that order and the reversal after the loop turns them into c, b, a, so a is
            // popped first and its whole subtree is done before b. Folders below the mark keep
            // their places.
            const std::size_t firstChild = stack.size();
            for (const FolderEntry& entry : listing) {
                if (stop_.stop_requested()) return false;
                if (entry.isUnreadable || entry.name.starts_with('.') ||
                    !UnicodeText::isValidUtf8(entry.name))
                    continue;
                std::string path = FolderOpening::join(folder.path, entry.name);
                if (entry.kind == FolderEntry::Kind::folder) {
                    // A package adds one to the count as a whole and is not entered, so its
                    // contents are not counted.
                    if (ICloudRelease::isPackageLike(path))
                        ++scan_.heldBack[CloudScanReason::package];
                    else
                        stack.push_back({std::move(path), entry.identity()});
                    continue;
                }
                // Links and everything else that is no regular file are never looked at.
                if (entry.kind == FolderEntry::Kind::file) file(path, entry);
            }
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(firstChild), stack.end());
        }
        // Asks again because a stop may arrive while the last folder holds no further entry to
        // check it at.
        return !stop_.stop_requested();
    }

private:
    // The first check that fails decides, so a file is counted under at most one reason. Being
    // marked as seen comes first, which also keeps a held-back file from being counted again
    // through another root.
    void file(const std::string& walked, const FolderEntry& entry) {
        // The same file reached through a second root is examined once.
        if (!seen_.insert(CanonicalPath::of(walked)).second) return;
        const auto status = FileStatus::of(AT_FDCWD, walked.c_str());
        // Only a known count of exactly 1 passes. A failed status or a missing count lands under
        // the same reason, since a second name for the data cannot be ruled out then.
        if (!status || !status->hasLinkCount || status->linkCount != 1) {
            ++scan_.heldBack[CloudScanReason::hardLinked];
            return;
        }
        const auto cloud = drive_.status(walked);
        if (!cloud) {
            ++scan_.heldBack[CloudScanReason::statusUnreadable];
            return;
        }
        if (const auto reason = CloudReleaseRule::refusal(*cloud)) {
            ++scan_.heldBack[*reason];
            return;
        }
        const std::int64_t size = drive_.localSize(walked);
        // Without local bytes there is nothing to release, so the file is neither offered nor
        // counted.
        if (size <= 0) return;
        // The later of both dates: modified on 3 May and accessed on 1 May gives 3 May. If one is
        // missing the other is used, and if both are, the date stays empty.
        std::optional<ScanItem::Date> lastOpened = entry.modified;
        if (entry.accessed && (!lastOpened || *entry.accessed > *lastOpened)) lastOpened = entry.accessed;
        scan_.offered.push_back({ScanItem(walked, size, entry.modified), lastOpened, FileKinds::of(walked)});
    }

    const ICloudDrive& drive_;
    std::stop_token stop_;
    CloudScan& scan_;
    Failures& failures_;
    FolderReader reader_{FolderReader::defaultBufferSize, false, FolderReader::Details{true, true}};
    std::unordered_set<std::string> seen_;
};

} // namespace

const std::set<std::string>& ICloudRelease::packageExtensions() {
    // Built on the first call from a copy of the walker's set, which itself stays unchanged; the
    // language runs this initialisation once even with several threads.
    static const std::set<std::string> set = [] {
        std::set<std::string> all = UserFileWalker::protectedBundleExtensions();
        all.insert({"pages", "numbers", "key", "rtfd", "pkg", "mpkg", "scriv", "sketch", "band", "playground",
                    "xcodeproj", "xcworkspace"});
        return all;
    }();
    return set;
}

// Judges by the folder's name alone and does not look at the disk.
bool ICloudRelease::isPackageLike(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return packageExtensions().contains(PackageTable::extensionOf(name)) || PackageTable::isPackage(name);
}

bool ICloudRelease::isInside(const fs::path& file, const std::vector<fs::path>& roots) {
    const std::string path = CanonicalPath::of(file);
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
        // Joining an empty name ends the root with a slash. Root "/h/Docs" therefore covers
        // "/h/Docs/a" but not "/h/Docs2/a", which a bare prefix test would accept.
        return path.starts_with(FolderOpening::join(CanonicalPath::of(root), ""));
    });
}

// The spelling is checked first because the later steps work on the text of the path: the prefix
// test and the climb through the parents hold only for a canonical path.
std::optional<CloudReleaseRefusal> ICloudRelease::placeRefusal(const fs::path& file,
                                                               const std::vector<fs::path>& roots) {
    const std::string path = file.string();
    // A link on the way or another spelling of the path: the file might not be the one chosen.
    if (hasDotParts(path) || CanonicalPath::of(file) != path)
        return CloudReleaseRefusal::of(Kind::ambiguousPath);
    // The first root that holds the path is taken, and the climb for packages ends at it. With
    // root "/h/D" and file "/h/D/A.pages/x/y.png" the climb tests "/h/D/A.pages/x", then
    // "/h/D/A.pages", which refuses the file. Comparing lengths suffices there, as each parent is
    // a shorter prefix of the same path.
    std::optional<std::string> root;
    for (const fs::path& candidate : roots) {
        std::string canonical = CanonicalPath::of(candidate);
        if (path.starts_with(FolderOpening::join(canonical, ""))) {
            root = std::move(canonical);
            break;
        }
    }
    if (!root) return CloudReleaseRefusal::of(Kind::outsideICloudDrive);
    const auto status = FileStatus::of(AT_FDCWD, path.c_str());
    if (!status || status->type != FileStatus::Type::file) return CloudReleaseRefusal::of(Kind::notAFile);
    if (!status->hasLinkCount || status->linkCount != 1) return CloudReleaseRefusal::of(Kind::hardLinked);
    // A file inside a document package is part of that document, not a file of its own.
    for (std::string folder = FolderOpening::parentOf(path); folder.size() > root->size();
         folder = FolderOpening::parentOf(folder))
        if (isPackageLike(folder)) return CloudReleaseRefusal::of(Kind::insidePackage);
    return std::nullopt;
}

CloudScan ICloudRelease::scan(const ICloudDrive& drive, std::stop_token stop) {
    CloudScan scan;
    if (auto unavailable = drive.unavailability()) {
        scan.unavailable = std::move(unavailable);
        return scan;
    }
    const ICloudDrive::Located located = drive.locate();
    // No roots has two meanings: with unreadable places it is a lack of access, told with the
    // first place's message; without them the folder is missing.
    if (located.roots.empty()) {
        for (const auto& place : located.unreadable)
            scan.unreadable.push_back(place.url);
        scan.unavailable = located.unreadable.empty()
                               ? ICloudUnavailable::of(ICloudUnavailable::Kind::folderMissing)
                               : ICloudUnavailable::noAccessWith(located.unreadable.front().message);
        return scan;
    }
    Failures failures;
    // Entered before the walk, so these places head the unreadable list and the first of them
    // supplies firstMessage.
    for (const auto& place : located.unreadable)
        failures.add(place.url, place.message);
    Walk walk(drive, stop, scan, failures);
    for (const fs::path& root : located.roots) {
        if (!walk.root(root.string())) {
            scan.unreadable.clear();
            return scan;
        }
    }
    std::set<std::string> failed;
    for (const fs::path& url : failures.urls)
        failed.insert(url.string());
    // A root counts as failed when its own folder could not be opened or fully read; a failure in
    // a subfolder does not match. The roots are not empty here, so all_of cannot be true for lack
    // of elements.
    const bool everyRootFailed =
        std::all_of(located.roots.begin(), located.roots.end(),
                    [&](const fs::path& root) { return failed.contains(root.string()); });
    scan.unreadable = std::move(failures.urls);
    if (everyRootFailed) {
        // A root whose listing broke off may already have offered files; they are dropped so that
        // an unavailable drive comes with no offers.
        scan.offered.clear();
        scan.heldBack.clear();
        scan.unavailable = ICloudUnavailable::noAccessWith(failures.firstMessage.value_or(""));
        return scan;
    }
    // Stable, so files of equal size stay in the order of the walk: by root, then by folder.
    std::stable_sort(scan.offered.begin(), scan.offered.end(),
                     [](const CloudFile& a, const CloudFile& b) { return a.item.size() > b.item.size(); });
    return scan;
}

CloudReleaseResult ICloudRelease::release(const std::vector<ScanItem>& items, const ICloudDrive& drive) {
    CloudReleaseResult result;
    if (drive.unavailability()) {
        for (const auto& item : items)
            result.skipped.push_back({item, CloudReleaseRefusal::of(Kind::iCloudUnavailable)});
        return result;
    }
    // Read once for the whole list, while the checks in the loop read each file's state anew.
    const std::vector<fs::path> roots = drive.roots();
    for (const auto& item : items) {
        if (auto refusal = placeRefusal(item.url(), roots)) {
            result.skipped.push_back({item, std::move(*refusal)});
            continue;
        }
        const auto status = drive.status(item.url());
        if (!status) {
            result.skipped.push_back({item, CloudReleaseRefusal::of(Kind::statusUnreadable)});
            continue;
        }
        if (const auto reason = CloudReleaseRule::refusal(*status)) {
            result.skipped.push_back({item, CloudScanReasons::refusal(*reason)});
            continue;
        }
        // Must be read before the eviction, which is meant to take these bytes away. The result
        // carries this size, not the one in the chosen item.
        const std::int64_t size = drive.localSize(item.url());
        try {
            // An item is listed as released only if evict returns. A throw becomes a skipped entry
            // and the loop goes on; the refusal handler stands first so that its specific reason
            // is kept instead of a general error text.
            drive.evict(item.url());
            result.released.emplace_back(item.url(), size, item.modified());
        } catch (const CloudReleaseRefused& refused) {
            result.skipped.push_back({item, refused.refusal()});
        } catch (const std::exception& error) {
            result.skipped.push_back({item, CloudReleaseRefusal::failedWith(error.what())});
        } catch (...) {
            result.skipped.push_back({item, CloudReleaseRefusal::failedWith("Unbekannter Fehler.")});
        }
    }
    return result;
}

} // namespace kestrane

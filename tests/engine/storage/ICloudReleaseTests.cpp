/*
 * Locates the iCloud Drive folders in a made-up Mac home, scans them for files whose local copy
 * can be given up, and releases such files. Tests build real files, folders and links, while the
 * substitute drive answers for cloud status and size from values set per path, so a status belongs
 * to a path and does not follow a rename. Scan results are compared as offered files and held back
 * counts, release results as released and skipped items plus the recorded eviction calls. The last
 * test uses the live drive, with an evictor that merely records paths.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/storage/CloudReleaseRefused.h"
#include "engine/storage/CloudReleaseRule.h"
#include "engine/storage/ICloudRelease.h"
#include "engine/storage/LiveICloudDrive.h"
#include "tests/fixtures/FolderDates.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/SubstituteICloudDrive.h"
#include "tests/fixtures/Unprivileged.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Kind = CloudReleaseRefusal::Kind;
using Reason = CloudScanReason;
using nlohmann::json;

// The baseline that the release rule accepts. Tests change or drop one key of it, so a refusal can
// be traced to that key.
const json uploadedAndLocal = {{"isInCloud", true},
                               {"isUploaded", true},
                               {"isUploading", false},
                               {"download", "current"},
                               {"hasConflicts", false}};

json with(const char* key, const json& value) {
    json keyed = uploadedAndLocal;
    keyed[key] = value;
    return keyed;
}

// Models a value that was not reported, which is not the same as false: isUploading set to false
// passes the rule, a missing isUploading refuses the file.
json without(const char* key) {
    json keyed = uploadedAndLocal;
    keyed.erase(key);
    return keyed;
}

// Finding the drive's folders lists Mobile Documents without dating it or its containers.
TEST(CloudDriveFolders, LocatingLeavesTheFoldersAccessTimes) {
    testing::MacTree home{testing::MacTree::Kind::home};
    // The proof below rests on access times. Where listing a folder leaves no trace, the test
    // would pass whatever locate() did, so it is skipped.
    if (!testing::FolderDates::recordsListings(home.root()))
        GTEST_SKIP() << "this file system does not record access times";
    home.folder("Library/Mobile Documents/com~apple~CloudDocs");
    home.folder("Library/Mobile Documents/iCloud~org~example~Notes/Documents");
    const testing::SubstituteICloudDrive drive{home.root()};
    // Taken after the folders are made and before locate(), so that a listing seen later comes
    // from locate() alone.
    const testing::FolderDates folders({home / "Library/Mobile Documents"});
    EXPECT_EQ(drive.locate().roots.size(), 2u);
    EXPECT_EQ(folders.listed(), std::vector<std::string>{});
}

// The member order matters: home comes first because the other members are initialised from it.
// docs is canonical because roots are compared in that form, whereas mobile keeps the spelling of
// the home tree.
class CloudDrive : public ::testing::Test {
protected:
    testing::MacTree home{testing::MacTree::Kind::home};
    fs::path mobile = home.folder("Library/Mobile Documents");
    fs::path docs = fs::path(CanonicalPath::of(home.folder("Library/Mobile Documents/com~apple~CloudDocs")));
    testing::SubstituteICloudDrive drive{home.root()};

    // Creates the file on disk and registers its status and size under the path that was really
    // made. The size is what the drive reports and is independent of the 7 bytes of content, so
    // tests can pick sizes freely.
    fs::path file(const fs::path& path, const json& status = uploadedAndLocal, std::int64_t size = 4096) {
        const fs::path made = home.file(path, "content");
        drive.setStatus(made, status);
        drive.setSize(made, size);
        return made;
    }
    // The item carries size 1 while the drive reports 4096, so a released size shows whether it
    // was taken from the item or measured again.
    ScanItem item(const std::string& name, const json& status = uploadedAndLocal) {
        return ScanItem(file(docs / name, status), 1);
    }
    // Keeps order and duplicates, so one comparison covers the sorting and the removal of files
    // found twice.
    static std::vector<fs::path> urls(const std::vector<CloudFile>& files) {
        std::vector<fs::path> out;
        for (const auto& f : files)
            out.push_back(f.item.url());
        return out;
    }
};

TEST(CloudReleaseReasons, MapRefusalsToHoldBackReasonsWithTheirRanks) {
    EXPECT_EQ(CloudScanReasons::rank(Reason::uploading), 0);
    EXPECT_EQ(CloudScanReasons::rank(Reason::notInCloud), 5);
    EXPECT_EQ(CloudScanReasons::text(Reason::package), "Paket");
    // A round trip from reason to refusal and back. Two reasons that shared a refusal, or a reason
    // without one, would fail here.
    for (Reason reason : CloudScanReasons::allCases)
        EXPECT_EQ(CloudScanReasons::refusal(reason).scanReason(), reason);
    // These kinds have no held back counterpart, so the result is empty instead of falling back to
    // some reason.
    for (Kind kind : {Kind::notAFile, Kind::insidePackage, Kind::ambiguousPath, Kind::outsideICloudDrive,
                      Kind::iCloudUnavailable, Kind::failed})
        EXPECT_EQ(CloudReleaseRefusal::of(kind).scanReason(), std::nullopt);
    // The message takes part in equality, so two failures of the same kind stay distinguishable.
    EXPECT_NE(CloudReleaseRefusal::failedWith("a"), CloudReleaseRefusal::failedWith("b"));
}

TEST(CloudReleaseReasons, MissingValuesNeverMakeAFileReleasable) {
    const auto decode = &testing::SubstituteICloudDrive::decode;
    EXPECT_EQ(decode(uploadedAndLocal), CloudFileStatus::uploadedAndLocal());
    // With no values at all the file counts as not in the cloud, which wins over the reasons that
    // the single missing keys below lead to.
    EXPECT_EQ(decode(json::object()), CloudFileStatus::notInCloud());
    EXPECT_EQ(CloudReleaseRule::refusal(decode(without("isUploading"))), Reason::uploading);
    EXPECT_EQ(CloudReleaseRule::refusal(decode(without("hasConflicts"))), Reason::conflict);
    EXPECT_EQ(CloudReleaseRule::refusal(decode(without("isUploaded"))), Reason::notUploaded);
    EXPECT_EQ(CloudReleaseRule::refusal(decode(without("download"))), Reason::cloudOnly);
    // Conflicts win over uploading.
    json both = with("hasConflicts", true);
    both["isUploading"] = true;
    EXPECT_EQ(CloudReleaseRule::refusal(decode(both)), Reason::conflict);
    // A missing download value reads as cloudOnly, but an unknown word is an error, so a misspelt
    // status in a test cannot pass for a real one.
    EXPECT_THROW(decode(with("download", "soon")), std::invalid_argument);
}

TEST_F(CloudDrive, ScanOffersOnlyWhatIsSafelyInICloudAndCountsTheRest) {
    const fs::path big = file(docs / "b/big.mov", uploadedAndLocal, 9000);
    const fs::path first = file(docs / "a/first.txt", uploadedAndLocal, 5000);
    const fs::path second = file(docs / "c/second.txt", uploadedAndLocal, 5000);
    file(docs / "local.txt", {{"isInCloud", false}});
    file(docs / "uploading.txt", with("isUploading", true));
    file(docs / "noUploadingValue.txt", without("isUploading"));
    file(docs / "conflict.txt", with("hasConflicts", true));
    file(docs / "noConflictValue.txt", without("hasConflicts"));
    file(docs / "waiting.txt", with("isUploaded", false));
    file(docs / "noUploadValue.txt", without("isUploaded"));
    file(docs / "cloudOnly.txt", with("download", "notDownloaded"));
    file(docs / "outdated.txt", with("download", "outdated"));
    // file() has just registered a status, which is dropped again: the file exists but the drive
    // has no answer for it.
    drive.forgetStatus(file(docs / "unreadable.txt"));
    const fs::path linked = file(docs / "linked.txt");
    // The second name lies outside the drive, so the file is recognised by its link count and not
    // by meeting both names during the walk.
    fs::create_hard_link(linked, home / "Downloads/second-link.txt");
    // A size of zero, a hidden name and a hidden parent folder keep this file and the next two out
    // of both the offer and the counts.
    file(docs / "empty.txt", uploadedAndLocal, 0);
    file(docs / ".hidden.txt");
    file(docs / ".hiddenFolder/inside.txt");
    // Nothing inside a package is examined: these files have no status and would count.
    home.file(docs / "Brief.pages/Index/Document.iwa", "x");
    home.file(docs / "App.xcodeproj/project.pbxproj", "x");
    // The link is neither offered nor counted, although its target is offered under its own path.
    home.symlink(docs / "link.txt", big);
    // A container whose Documents folder is a folder of iCloud Drive: its files come twice.
    home.folder(docs / "Shared");
    // Shared/Documents is now reached as the container's root and again while walking docs. Its
    // file has to appear once in the offer.
    home.symlink(mobile / "iCloud~com~example~Notes", docs / "Shared");
    const fs::path twice = file(docs / "Shared/Documents/twice.txt", uploadedAndLocal, 100);

    const CloudScan scan = ICloudRelease::scan(drive);

    EXPECT_FALSE(scan.unavailable);
    EXPECT_TRUE(scan.unreadable.empty());
    EXPECT_EQ(urls(scan.offered), (std::vector<fs::path>{big, first, second, twice}))
        << "largest first, equal sizes in walk order, a file reached twice once";
    // The pairs come from an explicit bad value plus a missing one: uploading.txt and
    // noUploadingValue.txt make 2 for uploading. A package counts once as a whole, so Brief.pages
    // and App.xcodeproj make 2.
    const std::map<Reason, std::int64_t> expected{
        {Reason::notInCloud, 1},       {Reason::uploading, 2},  {Reason::conflict, 2},
        {Reason::notUploaded, 2},      {Reason::cloudOnly, 1},  {Reason::outdated, 1},
        {Reason::statusUnreadable, 1}, {Reason::hardLinked, 1}, {Reason::package, 2}};
    EXPECT_EQ(scan.heldBack, expected);
    EXPECT_EQ(scan.offered[0].item.size(), 9000);
    // The file holds plain text, so the kind comes from the .mov name and not from the content.
    EXPECT_EQ(scan.offered[0].kind, FileKind::video);
    EXPECT_TRUE(scan.offered[0].lastOpened);
}

TEST_F(CloudDrive, LocatesRootsOnlyInTheirOwnPlaces) {
    // Zeta is made before Alpha, so the expected order shows that containers are sorted by name
    // after iCloud Drive itself. The hidden .Trash is no root even with a Documents folder, and a
    // container without one adds neither a root nor a note.
    home.folder(mobile / "iCloud~com~example~Zeta/Documents");
    home.folder(mobile / "iCloud~com~example~Alpha/Documents");
    home.folder(mobile / ".Trash/Documents");
    home.folder(mobile / "iCloud~com~example~NoDocuments");
    const auto located = drive.locate();
    EXPECT_EQ(located.roots,
              (std::vector<fs::path>{
                  docs, fs::path(CanonicalPath::of(mobile)) / "iCloud~com~example~Alpha/Documents",
                  fs::path(CanonicalPath::of(mobile)) / "iCloud~com~example~Zeta/Documents"}));
    EXPECT_TRUE(located.unreadable.empty());
    EXPECT_EQ(drive.folderUnavailability(), std::nullopt);

    // Desktop synced but Documents' state unreadable.
    drive.setSynced(home / "Desktop", true);
    // An empty value means that the state could not be read, unlike false. Documents then is no
    // root but leaves a note, while Desktop is still added last.
    drive.setSynced(home / "Documents", std::nullopt);
    const auto synced = drive.locate();
    EXPECT_EQ(synced.roots.back(), fs::path(CanonicalPath::of(home / "Desktop")));
    ASSERT_EQ(synced.unreadable.size(), 1u);
    EXPECT_EQ(synced.unreadable[0].url, home / "Documents");
    EXPECT_EQ(synced.unreadable[0].message, "iCloud-Status nicht lesbar");

    // Desktop as a link is no root, and no note.
    fs::remove_all(home / "Desktop");
    // Desktop is still marked as synced, so the link alone takes it out. The three roots left are
    // iCloud Drive and the two containers.
    home.symlink("Desktop", docs);
    EXPECT_EQ(drive.locate().roots.size(), 3u);
}

TEST_F(CloudDrive, ARedirectedOrMissingICloudDriveFolderIsNamed) {
    using Unavailable = ICloudUnavailable::Kind;
    const fs::path elsewhere = home.folder("Elsewhere");

    // The iCloud Drive folder as a plain file.
    fs::remove_all(docs);
    home.file(docs, "x");
    EXPECT_EQ(drive.folderUnavailability(), ICloudUnavailable::of(Unavailable::folderMissing));
    EXPECT_TRUE(drive.locate().roots.empty());
    // The scan passes on the drive's own finding instead of reporting an empty result.
    EXPECT_EQ(ICloudRelease::scan(drive).unavailable, ICloudUnavailable::of(Unavailable::folderMissing));

    // As a link to a folder elsewhere.
    fs::remove(docs);
    // The target is an existing folder, so the answer is outsideLibrary and not folderMissing.
    fs::create_directory_symlink(elsewhere, docs);
    EXPECT_EQ(drive.folderUnavailability(), ICloudUnavailable::of(Unavailable::outsideLibrary));
    EXPECT_TRUE(drive.locate().roots.empty());

    // Mobile Documents itself a link: none of its folders is a root; a synced Desktop still is.
    fs::remove(docs);
    fs::remove_all(mobile);
    // Gives the path through the link a real iCloud Drive folder at its end, so the refusal comes
    // from the link and not from a missing folder.
    home.folder("Elsewhere/com~apple~CloudDocs");
    fs::create_directory_symlink(elsewhere, mobile);
    drive.setSynced(home / "Desktop", true);
    EXPECT_EQ(drive.folderUnavailability(), ICloudUnavailable::of(Unavailable::outsideLibrary));
    EXPECT_EQ(drive.locate().roots, (std::vector<fs::path>{fs::path(CanonicalPath::of(home / "Desktop"))}));

    // No Mobile Documents at all.
    fs::remove(mobile);
    // Removing the link leaves its target in place, but without a Mobile Documents entry the
    // finding changes from outsideLibrary to folderMissing.
    EXPECT_EQ(drive.folderUnavailability(), ICloudUnavailable::of(Unavailable::folderMissing));
}

TEST_F(CloudDrive, EveryRootUnreadableIsNoAccessWithTheFirstMessageAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    file(docs / "a.txt");
    const fs::path app = home.folder(mobile / "iCloud~com~example~Editor/Documents");
    ::chmod(docs.c_str(), 0);
    ::chmod(app.c_str(), 0);
    // Root would pass the mode bits, so the scan runs as an unprivileged user. The lambda returns
    // 0 or 1 instead of asserting, and the result is checked outside.
    const auto status = testing::runAsNobody([&] {
        const CloudScan scan = ICloudRelease::scan(drive);
        // Both roots stay listed as unreadable although the scan as a whole is reported as having
        // no access.
        const bool right = scan.unavailable == ICloudUnavailable::noAccessWith("Permission denied") &&
                           scan.offered.empty() && scan.heldBack.empty() && scan.unreadable.size() == 2;
        return right ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(CloudDrive, ReleaseChecksEveryFileAgainBeforeEvicting) {
    const ScanItem good = item("good.txt");
    const ScanItem moved = item("moved.txt");
    // The path leads to good.txt but is not in its plain form, so it is refused by its spelling.
    const ScanItem dotted(docs / "sub/../good.txt", 1);
    // The status is as good as that of good.txt, so the place alone decides. The folder below gets
    // a good status for the same reason.
    const ScanItem outside(file(home / "Downloads/outside.txt"), 1);
    const ScanItem folder(home.folder(docs / "folder"), 1);
    drive.setStatus(folder.url(), uploadedAndLocal);
    const ScanItem packaged = item("packaged.txt");
    const ScanItem uploading = item("uploading.txt");
    const ScanItem linked = item("linked.txt");
    const ScanItem unreadable = item("unreadable.txt");
    const ScanItem broken = item("broken.txt");
    // An ordinary exception becomes the kind failed with its message, whereas a
    // CloudReleaseRefused, as set up for refused.txt, keeps the kind it carries.
    drive.failEviction(broken.url(), [] { throw std::runtime_error("Datenträger weg"); });
    const ScanItem refused = item("refused.txt");
    drive.failEviction(refused.url(),
                       [] { throw CloudReleaseRefused(CloudReleaseRefusal::of(Kind::outsideICloudDrive)); });

    // What changed since the scan.
    home.folder(docs / "real");
    // The status stays with the old path. That throughLink is reported as ambiguousPath and not as
    // statusUnreadable shows that the path is checked before the status.
    fs::rename(moved.url(), docs / "real/moved.txt");
    fs::remove_all(home / "Documents");
    home.symlink("Documents", docs / "real");
    const ScanItem throughLink(home / "Documents/moved.txt", 1);
    home.folder(docs / "Brief.pages");
    fs::rename(packaged.url(), docs / "Brief.pages/packaged.txt");
    const ScanItem inPackage(docs / "Brief.pages/packaged.txt", 1);
    // Registered again under the new path, so that the package and not a missing status is the
    // reason.
    drive.setStatus(inPackage.url(), uploadedAndLocal);
    drive.setStatus(uploading.url(), CloudFileStatus::uploading());
    fs::create_hard_link(linked.url(), home / "Downloads/second.txt");
    drive.forgetStatus(unreadable.url());
    drive.setSize(good.url(), 7000);

    const auto result = ICloudRelease::release({good, throughLink, dotted, outside, folder, inPackage,
                                                uploading, linked, unreadable, broken, refused},
                                               drive);

    ASSERT_EQ(result.released.size(), 1u);
    EXPECT_EQ(result.released[0], ScanItem(good.url(), 7000)) << "the size measured before the eviction";
    // Skipped items keep the order of the input. good was released, so index 0 is throughLink and
    // index 8 is broken.
    const std::vector<Kind> expected{
        Kind::ambiguousPath, Kind::ambiguousPath,     Kind::outsideICloudDrive, Kind::notAFile,
        Kind::insidePackage, Kind::uploading,         Kind::hardLinked,         Kind::statusUnreadable,
        Kind::failed,        Kind::outsideICloudDrive};
    ASSERT_EQ(result.skipped.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(result.skipped[i].reason.kind, expected[i]) << result.skipped[i].item.url();
    EXPECT_EQ(result.skipped[8].reason.text(), "Fehlgeschlagen: Datenträger weg");
    EXPECT_EQ(drive.evictionCalls(), (std::vector<fs::path>{good.url(), broken.url(), refused.url()}))
        << "a refused file never reaches the evictor";
    EXPECT_FALSE(result.historyError || result.historyNote);
}

TEST_F(CloudDrive, TheLiveDriveAnswersAsAMacWithoutAnICloudAccount) {
    const ScanItem a = item("a.txt");
    std::vector<fs::path> evicted;
    // No identity is passed, which the drive takes as iCloud being off. The evictor is given all
    // the same, to show that it stays unused.
    const LiveICloudDrive live(home.root(), [&](const fs::path& url) { evicted.push_back(url); });
    EXPECT_EQ(live.unavailability(), ICloudUnavailable::of(ICloudUnavailable::Kind::off));
    EXPECT_EQ(ICloudRelease::scan(live).unavailable, ICloudUnavailable::of(ICloudUnavailable::Kind::off));
    // No switch to send the user to: the notice says what is true here.
    EXPECT_EQ(live.unavailability()->text(),
              "iCloud Drive ist auf diesem System nicht eingeschaltet, und einschalten lässt es sich hier "
              "nicht: Apple bietet iCloud Drive für Linux nicht an. Es gibt nichts lokal freizugeben.");
    const auto result = ICloudRelease::release({a}, live);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].reason.text(), "iCloud Drive nicht verfügbar");
    EXPECT_TRUE(fs::exists(a.url()));
    // An existing file gets a definite answer, a missing one no status at all. The size has no
    // such distinction and is 0 for a missing file.
    EXPECT_EQ(live.status(a.url()), CloudFileStatus::notInCloud());
    EXPECT_EQ(live.status(docs / "missing"), std::nullopt);
    EXPECT_GT(live.localSize(a.url()), 0);
    EXPECT_EQ(live.localSize(docs / "missing"), 0);

    // With an identity the drive looks at its folders, and it evicts only below a root.
    const LiveICloudDrive signedIn(
        home.root(), [&](const fs::path& url) { evicted.push_back(url); },
        [] { return std::string("token"); });
    EXPECT_EQ(signedIn.unavailability(), std::nullopt);
    EXPECT_THROW(signedIn.evict(docs), CloudReleaseRefused) << "a root is not inside itself";
    EXPECT_THROW(signedIn.evict(home / "Downloads/x"), CloudReleaseRefused);
    // The list is shared by both drives, so it also proves that the release through the first one
    // evicted nothing.
    EXPECT_TRUE(evicted.empty());
    signedIn.evict(a.url());
    EXPECT_EQ(evicted, std::vector<fs::path>{a.url()});
    EXPECT_THROW(LiveICloudDrive(home.root()).evict(a.url()), CloudReleaseRefused)
        << "the default evictor refuses";
    fs::remove_all(docs);
    // The same object answered with no obstacle before, so availability is looked up on each call
    // and not kept from construction.
    EXPECT_EQ(signedIn.unavailability(), ICloudUnavailable::of(ICloudUnavailable::Kind::folderMissing));
}

} // namespace
} // namespace kestrane

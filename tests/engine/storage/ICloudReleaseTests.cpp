#include "engine/storage/CloudReleaseRefused.h"
#include "engine/storage/ICloudLocation.h"
#include "engine/storage/ICloudRelease.h"
#include "engine/storage/LiveICloudDrive.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>
#include <map>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Kind = CloudReleaseRefusal::Kind;

// A drive whose answers the test sets per file; records what it was asked to evict.
class FakeDrive : public ICloudDrive {
public:
    explicit FakeDrive(fs::path home) : home_(std::move(home)) {}

    std::optional<ICloudUnavailable> unavailable;
    std::map<fs::path, CloudFileStatus> statuses;
    std::map<fs::path, std::int64_t> sizes;
    std::map<fs::path, std::function<void()>> evictionFailures;
    mutable std::vector<fs::path> evicted;

    const fs::path& home() const override { return home_; }
    std::optional<ICloudUnavailable> unavailability() const override { return unavailable; }
    std::optional<bool> isSyncedFolder(const fs::path&) const override { return true; }
    std::optional<CloudFileStatus> status(const fs::path& file) const override {
        const auto found = statuses.find(file);
        return found == statuses.end() ? std::nullopt : std::optional(found->second);
    }
    std::int64_t localSize(const fs::path& file) const override {
        const auto found = sizes.find(file);
        return found == sizes.end() ? 0 : found->second;
    }
    void evict(const fs::path& file) const override {
        if (const auto failure = evictionFailures.find(file); failure != evictionFailures.end())
            failure->second();
        evicted.push_back(file);
    }

private:
    fs::path home_;
};

class CloudRelease : public ::testing::Test {
protected:
    testing::MacTree home{testing::MacTree::Kind::home};
    fs::path drive = home.folder("Library/Mobile Documents/com~apple~CloudDocs");
    FakeDrive fake{home.root()};

    ScanItem item(const std::string& name, CloudFileStatus status = CloudFileStatus::uploadedAndLocal()) {
        const fs::path file = home.file(drive / name, "content");
        fake.statuses[file] = status;
        fake.sizes[file] = 4096;
        return ScanItem(file, 1);
    }
};

TEST_F(CloudRelease, RechecksEveryItemBeforeEvicting) {
    const ScanItem good = item("good.txt");
    const ScanItem conflicted = item("c.txt", CloudFileStatus::conflict());
    const ScanItem uploading = item("u.txt", CloudFileStatus::uploading());
    const ScanItem waiting = item("w.txt", CloudFileStatus::waitingForUpload());
    const ScanItem outdated = item("o.txt", CloudFileStatus::outdated());
    const ScanItem cloudOnly = item("co.txt", CloudFileStatus::cloudOnly());
    const ScanItem local = item("n.txt", CloudFileStatus::notInCloud());
    const ScanItem unreadable = item("unread.txt");
    fake.statuses.erase(unreadable.url());
    const ScanItem linked = item("linked.txt");
    fs::create_hard_link(linked.url(), home / "Documents/second-link.txt");
    const ScanItem folder(home.folder(drive / "folder"), 1);
    fake.statuses[folder.url()] = CloudFileStatus::uploadedAndLocal();
    const ScanItem dotted(drive / "sub/../good.txt", 1);
    const ScanItem throughLink(home.symlink("Documents/link", drive) / "good.txt", 1);
    const ScanItem outside = item("outside.txt");
    fake.evictionFailures[outside.url()] = [] {
        throw CloudReleaseRefused(CloudReleaseRefusal::of(Kind::outsideICloudDrive));
    };
    const ScanItem broken = item("broken.txt");
    fake.evictionFailures[broken.url()] = [] { throw std::runtime_error("Datenträger weg"); };

    const auto result =
        ICloudRelease::release({good, conflicted, uploading, waiting, outdated, cloudOnly, local, unreadable,
                                linked, folder, dotted, throughLink, outside, broken},
                               fake);

    ASSERT_EQ(result.released.size(), 1u);
    EXPECT_EQ(result.released[0].url(), good.url());
    EXPECT_EQ(result.released[0].size(), 4096) << "the size measured before the release";
    const std::vector<Kind> expected{
        Kind::conflict,      Kind::uploading,          Kind::notUploaded, Kind::outdated, Kind::cloudOnly,
        Kind::notInCloud,    Kind::statusUnreadable,   Kind::hardLinked,  Kind::notAFile, Kind::ambiguousPath,
        Kind::ambiguousPath, Kind::outsideICloudDrive, Kind::failed};
    ASSERT_EQ(result.skipped.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(result.skipped[i].reason.kind, expected[i]) << result.skipped[i].item.url();
    EXPECT_EQ(result.skipped.back().reason.text(), "Fehlgeschlagen: Datenträger weg");
    EXPECT_FALSE(result.historyError || result.historyNote);
}

TEST_F(CloudRelease, UnavailableDriveTouchesNothing) {
    const ScanItem a = item("a.txt");
    const ScanItem b = item("b.txt");
    fake.unavailable = ICloudUnavailable::of(ICloudUnavailable::Kind::off);
    const auto result = ICloudRelease::release({a, b}, fake);
    EXPECT_TRUE(result.released.empty());
    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped[1].item, b);
    EXPECT_EQ(result.skipped[1].reason.text(), "iCloud Drive nicht verfügbar");
    EXPECT_TRUE(fake.evicted.empty());

    // This system has no iCloud: the live drive says so and never evicts.
    const LiveICloudDrive live(home.root());
    EXPECT_EQ(live.unavailability(), ICloudUnavailable::of(ICloudUnavailable::Kind::off));
    EXPECT_EQ(ICloudRelease::release({a}, live).skipped[0].reason.kind, Kind::iCloudUnavailable);
    EXPECT_THROW(live.evict(a.url()), CloudReleaseRefused);
}

TEST(ICloudLocationLabel, NamesThePlaces) {
    testing::MacTree home(testing::MacTree::Kind::home);
    const ICloudLocation::AppNames names{{"com.example.editor", "Editor Pro"}};
    const auto label = [&](const std::string& rel) {
        return ICloudLocation::label(home / rel, home.root(), names);
    };
    const fs::path mobile = "Library/Mobile Documents";
    EXPECT_EQ(label((mobile / "com~apple~CloudDocs/Projekte/Plan").string()), "iCloud Drive/Projekte/Plan");
    EXPECT_EQ(label((mobile / "com~apple~CloudDocs").string()), "iCloud Drive");
    EXPECT_EQ(label((mobile / "iCloud~com~example~Editor/Documents").string()), "iCloud Drive/Editor Pro");
    EXPECT_EQ(label((mobile / "iCloud~com~example~Notes/Documents/a").string()), "iCloud Drive/Notes/a");
    EXPECT_EQ(label((mobile / "iCloud~com~example~Editor").string()), std::nullopt);
    EXPECT_EQ(label((mobile / "iCloud~com~example~Editor/Data").string()), std::nullopt);
    EXPECT_EQ(label("Desktop/Fotos"), "Schreibtisch/Fotos");
    EXPECT_EQ(label("Documents"), "Dokumente");
    EXPECT_EQ(label("Library/Caches"), std::nullopt);
    EXPECT_EQ(ICloudLocation::label(home.root(), home.root(), names), std::nullopt);
    EXPECT_EQ(ICloudLocation::label("/elsewhere/Desktop", home.root(), names), std::nullopt);
    // Labelled where a link leads.
    home.folder("Documents/Real");
    home.symlink("Shortcut", home / "Documents/Real");
    EXPECT_EQ(label("Shortcut/x"), "Dokumente/Real/x");

    EXPECT_EQ(ICloudLocation::appName("ABCDE12345~com~example~notes", {}), "notes");
    EXPECT_EQ(ICloudLocation::appName("~~", {}), "~~");
}

TEST(ICloudLocationAppNames, ReadsTheInstalledApps) {
    testing::MacTree home(testing::MacTree::Kind::home);
    home.app("Applications", "Editor", "com.Example.Editor");
    const SafetyPolicy policy(home.root(), std::vector<fs::path>{home / "Applications"}, std::nullopt, {});
    const auto names = ICloudLocation::appNames({home / "Applications"}, policy);
    EXPECT_EQ(names, (ICloudLocation::AppNames{{"com.example.editor", "Editor"}}));
    home.app("Applications", "Writer", "com.example.EDITOR"); // read after Editor.app
    EXPECT_EQ(ICloudLocation::appNames({home / "Applications"}, policy).at("com.example.editor"), "Writer");
}

} // namespace
} // namespace kestrane

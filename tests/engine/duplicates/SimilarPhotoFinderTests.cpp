/*
 * Runs the search for similar photos from files on disk to ranked groups, and tests its steps on
 * their own as well. A scan picks candidates by name and size, reports progress while it reads
 * them, and groups pictures whose hashes lie close together; makeGroup then ranks a cluster and
 * sets up its selection. Unlike the exact duplicates, these groups start with nothing selected.
 * The tests use real files, because dates, links and file identity all play a part.
 */
#include "engine/duplicates/SimilarPhotoFinder.h"
#include "tests/engine/duplicates/ImageFixture.h"
#include "tests/fixtures/TempDir.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Sets access and modification time to midnight UTC on the first of January. A failed assertion
// leaves only this helper; the calling test goes on.
void setYear(const fs::path& file, int year) {
    const auto seconds =
        std::chrono::sys_days(std::chrono::year{year} / 1 / 1).time_since_epoch() / std::chrono::seconds(1);
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

} // namespace

TEST(SimilarPhotoFinder, FindsTheCopiesOfAPhotoAndKeepsTheLargest) {
    TempDir dir("photos");
    // Results are compared with paths built from home, so any link in the temporary path is
    // resolved first.
    const fs::path home = fs::canonical(dir.path());
    const fs::path pictures = home / "Pictures";
    const Bytes original = jpeg({4000, 3000, 1});
    writeFile(pictures / "original.jpg", original);
    writeFile(pictures / "requality.jpg", jpeg({4000, 3000, 1}, 60));
    writeFile(pictures / "half.jpg", jpeg({2000, 1500, 1}));
    writeFile(pictures / "tagged.jpg", jpeg({4000, 3000, 1, true, 6}));
    writeFile(pictures / "turned.jpg", jpeg({4000, 3000, 1, true, 0}));
    writeFile(pictures / "unrelated.jpg", jpeg({4000, 3000, 4}));
    writeFile(pictures / "small.png", png({100, 80, 1}));
    // The 2000 spaces lift the drawing over the 1024 bytes a candidate needs, so it is its type
    // that keeps it out and not its size.
    writeFile(pictures / "drawing.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='3000'>" + std::string(2000, ' ') +
                  "<rect width='4000' height='3000' fill='red'/></svg>");
    writeFile(pictures / "photo.txt", original);
    // Cutting off the last third leaves the PNG header in place but not the whole picture. The
    // file still counts as a candidate, yet joins no group.
    Bytes damaged = png({800, 600, 1});
    damaged.resize(damaged.size() * 2 / 3);
    writeFile(pictures / "damaged.png", damaged);
    // With one date for all of these, only pixel count and path can rank them. The original is
    // older, which puts it ahead of the others with 4000 by 3000 pixels.
    for (const auto& name : {"requality.jpg", "half.jpg", "tagged.jpg", "turned.jpg", "unrelated.jpg"})
        setYear(pictures / name, 2022);
    setYear(pictures / "original.jpg", 2020);

    // The size is given as stored, before the orientation tag is applied: a 400 by 300 picture
    // with orientation 6 is stored as 300 by 400.
    EXPECT_EQ(SimilarPhotoFinder::pixelSize(Bytes(jpeg({400, 300, 1, true, 6}))), (PixelSize{300, 400}));

    std::vector<PhotoScanProgress> reports;
    const auto groups = SimilarPhotoFinder::scan(home, std::nullopt,
                                                 [&](const PhotoScanProgress& p) { reports.push_back(p); });
    // Candidates: the eight images by name (not the SVG, not the .txt).
    EXPECT_EQ(reports, (std::vector<PhotoScanProgress>{{8, 8}}));
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> names;
    for (const auto& photo : groups[0].photos)
        names.push_back(photo.item.url().filename().string());
    // Equal pixel counts and dates: the shorter path first.
    EXPECT_EQ(names, (std::vector<std::string>{"original.jpg", "tagged.jpg", "requality.jpg", "half.jpg"}));
    // The group takes its id from the path of its first photo.
    EXPECT_EQ(groups[0].id, (pictures / "original.jpg").string());
    EXPECT_EQ(groups[0].photos[1].pixelWidth, 3000); // as stored
    EXPECT_TRUE(groups[0].selection.selected().empty());
    EXPECT_EQ(groups[0].selectedSize(), 0);
    // All four can be removed, the first one included; the selection only insists that one of them
    // stays.
    EXPECT_EQ(groups[0].selection.removable().size(), 4u);
}

TEST(SimilarPhotoFinder, ClustersGrowThroughAnyMemberInOrder) {
    const PhotoHash a{0, 0, 0, 0};
    // The distance is the number of differing bits, so a mask of 15 low bits lies 15 away from
    // zero. In the groupings below 15 is close enough to join, while 20 and 30 are not.
    const PhotoHash b{(std::uint64_t{1} << 15) - 1, 0, 0, 0};         // 15 from a
    const PhotoHash c{((std::uint64_t{1} << 15) - 1) << 15, 0, 0, 0}; // 15 from a, 30 from b
    const PhotoHash c2{(std::uint64_t{1} << 30) - 1, 0, 0, 0};        // 30 from a, 15 from b
    EXPECT_EQ(a.distance(b), 15);
    EXPECT_EQ(b.distance(c2), 15);
    EXPECT_EQ(a.distance(c2), 30);
    using Clusters = std::vector<std::vector<std::size_t>>;
    // c2 is 30 away from a, but joins through b, which is 15 from both.
    EXPECT_EQ(SimilarPhotoFinder::group({a, b, c2}), (Clusters{{0, 1, 2}}));
    // The same hashes in another order: c2 comes before b and opens its own cluster. b then joins
    // the first one, and the two are not merged although b is close to both.
    EXPECT_EQ(SimilarPhotoFinder::group({a, c2, b}), (Clusters{{0, 2}, {1}}));
    EXPECT_EQ(SimilarPhotoFinder::group({b, c, c2}), (Clusters{{0, 2}, {1}}));
    // Close to members of two clusters: the first one made wins.
    const PhotoHash between{(std::uint64_t{1} << 8) - 1, 0, 0, 0};
    // 20 bits from a, so it opens a second cluster; between is 8 from a and 12 from this one.
    const PhotoHash far{(std::uint64_t{1} << 20) - 1, 0, 0, 0};
    EXPECT_EQ(SimilarPhotoFinder::group({a, far, between}), (Clusters{{0, 2}, {1}}));
    std::stop_source stop;
    stop.request_stop();
    // A stopped run gives no value at all, unlike the empty list of clusters that empty input
    // gives.
    EXPECT_FALSE(SimilarPhotoFinder::group({a}, stop.get_token()));
    EXPECT_EQ(SimilarPhotoFinder::group({}), Clusters{});
}

TEST(SimilarPhotoFinder, ProgressCancellationAndCandidates) {
    TempDir dir("photos");
    const fs::path home = fs::canonical(dir.path());
    // None of these can be decoded as a picture, so no group comes out, yet each counts towards
    // progress. The smallest has exactly 1024 bytes and is still a candidate.
    for (int i = 0; i < 41; ++i)
        writeFile(home / "Scans" / ("scan" + std::to_string(i) + ".jpg"), std::string(1024 + i, 'x'));
    // One byte too short to count, which keeps the total at 41.
    writeFile(home / "Scans/short.jpg", std::string(1023, 'x'));
    writeFile(home / "Scans/vector.svgz", std::string(2000, 'x'));
    std::vector<PhotoScanProgress> reports;
    EXPECT_TRUE(SimilarPhotoFinder::scan(home, std::nullopt, [&](const PhotoScanProgress& p) {
                    reports.push_back(p);
                }).empty());
    // One report after every 20 files and one at the end for the remainder.
    EXPECT_EQ(reports, (std::vector<PhotoScanProgress>{{20, 41}, {40, 41}, {41, 41}}));

    std::stop_source stop;
    reports.clear();
    const auto stopped = SimilarPhotoFinder::scan(
        home, std::nullopt,
        [&](const PhotoScanProgress& p) {
            reports.push_back(p);
            // Stopping from inside the first report must end the scan before a second one and
            // discard what was found so far.
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(reports.size(), 1u);

    EXPECT_TRUE(SimilarPhotoFinder::isImage("/x/a.JPG"));
    EXPECT_TRUE(SimilarPhotoFinder::isImage("/x/a.heic"));
    EXPECT_FALSE(SimilarPhotoFinder::isImage("/x/a.svg"));
    EXPECT_FALSE(SimilarPhotoFinder::isImage("/x/a.svgz"));
    EXPECT_FALSE(SimilarPhotoFinder::isImage("/x/a.txt"));
    EXPECT_FALSE(SimilarPhotoFinder::isImage("/x/noextension"));
}

TEST(SimilarPhotoGroup, RankingSelectionAndShedding) {
    TempDir dir("photos");
    const fs::path home = fs::canonical(dir.path());
    std::vector<SimilarPhotoFinder::Analysed> cluster;
    // Listed in the reverse of the expected ranking, so that makeGroup has to sort.
    for (const auto& [name, width, height, year] : std::vector<std::tuple<std::string, int, int, int>>{
             {"old-small", 1600, 1200, 2001}, {"b", 4000, 3000, 2020}, {"a", 4000, 3000, 2020}}) {
        writeFile(home / "P" / name, std::string("x"));
        WalkedFile file;
        file.url = home / "P" / name;
        file.allocatedSize = 4096;
        file.modified = std::chrono::sys_days(std::chrono::year{year} / 1 / 1);
        // Device and inode come from the real file, since the selected items must later carry the
        // identity of the entry that was met.
        struct stat status {};
        ASSERT_EQ(::lstat(file.url.c_str(), &status), 0);
        file.device = status.st_dev;
        file.inode = status.st_ino;
        cluster.push_back({file, width, height, {}});
    }
    // Made before makeGroup but left out of the cluster, so the group has a photo with a second
    // name it does not list.
    fs::create_hard_link(home / "P/a", home / "P/a-link");
    const SafetyPolicy policy(home, std::nullopt, std::nullopt, {});
    auto group = SimilarPhotoFinder::makeGroup(cluster, policy);
    ASSERT_EQ(group.photos.size(), 3u);
    // a and b tie on pixels, date and path length, so the alphabet decides. old-small comes last
    // despite its age: 1,920,000 pixels against 12,000,000.
    EXPECT_EQ(group.photos[0].item.url(), home / "P/a");
    EXPECT_EQ(group.photos[1].item.url(), home / "P/b");
    EXPECT_EQ(group.photos[2].item.url(), home / "P/old-small");
    EXPECT_TRUE(group.selectedItems().empty());

    EXPECT_TRUE(group.selection.set(home / "P/b", true));
    EXPECT_TRUE(group.selection.set(home / "P/a", true));
    // The linked photo frees nothing: its file stays under its other name.
    EXPECT_EQ(group.selectedSize(), 4096);
    // Each still names the entry the scan met, so another file at its place is refused.
    for (const ScanItem& item : group.selectedItems()) {
        const auto member =
            std::find_if(group.photos.begin(), group.photos.end(),
                         [&](const SimilarPhoto& photo) { return photo.item.url() == item.url(); });
        ASSERT_NE(member, group.photos.end());
        EXPECT_TRUE(item.identity()) << item.url();
        EXPECT_EQ(item.identity(), member->item.identity()) << item.url();
    }
    // Dropping nothing gives back an equal group, its selection included.
    EXPECT_EQ(group.excluding([](const fs::path&) { return false; }), group);
    const auto two = group.excluding([&](const fs::path& url) { return url == home / "P/b"; });
    ASSERT_TRUE(two);
    EXPECT_EQ(two->photos.size(), 2u);
    // a was selected before, but a group that lost a member starts again with an empty selection.
    EXPECT_TRUE(two->selection.selected().empty());
    // Only a would be left, and a single photo makes no group.
    EXPECT_FALSE(group.excluding([&](const fs::path& url) { return url != home / "P/a"; }));
}

/*
 * Stores dated snapshots of folder sizes and samples of free space in files, thins them out, and
 * compares two snapshots to find the folders that changed. The history tests write with record()
 * and noteFree() and read back with load(), so they cover the stored form as well. The comparison
 * tests build snapshots in memory and need no file. Dates are offsets in hours from one fixed
 * instant, so day limits and ages can be worked out by hand.
 */
#include "engine/storage/StorageComparison.h"
#include "engine/storage/StorageHistory.h"
#include "shared/suitefiles/SuiteFile.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrane;
using kestrane::testing::TempDir;
using Date = StorageHistory::Date;

namespace {

constexpr std::int64_t MB = 1'000'000;

// 2025-03-01 00:00:00 UTC plus hours.
Date at(double hours) {
    // Hours may be fractional or negative: at(-0.5) is 23:30 UTC on 28 February. The cast is
    // needed because a floating point duration does not convert to the clock's ticks by itself.
    return Date(std::chrono::seconds(1'740'787'200)) +
           std::chrono::duration_cast<Date::duration>(std::chrono::duration<double, std::ratio<3600>>(hours));
}

// An empty unreadable list says that nothing was unreadable, while an empty optional says that no
// list was stored. The comparison treats the two differently. The 25 MB is the floor, which stands
// in for a folder that one snapshot lacks.
StorageSnapshot snapshot(Date date, std::map<std::string, std::int64_t> folders = {},
                         std::optional<std::vector<std::string>> unreadable = std::vector<std::string>{}) {
    return StorageSnapshot{date, 1000, true, 25 * MB, std::move(folders), std::move(unreadable)};
}

std::vector<Date> datesOf(const std::vector<StorageSnapshot>& snapshots) {
    std::vector<Date> dates;
    for (const auto& s : snapshots)
        dates.push_back(s.date);
    return dates;
}

// One hour ahead of UTC on the first days used here, which puts at(-0.5) and at(8.0) on the same
// day.
const StorageHistory::Calendar berlin{"Europe/Berlin"};

} // namespace

TEST(StorageHistory, KeepsEachDaysFirstAndLatestSnapshotAndTheNewestThirty) {
    TempDir dir;
    const StorageHistory history(dir / "Kestrane" / "storage-history.json");
    // The file does not exist yet, which reads as empty contents and not as an error. The first
    // record() also has to create the Kestrane folder.
    EXPECT_EQ(history.load(), StorageHistory::Contents{});

    // 09:00, 12:00 and 18:00 in Berlin: the day keeps 09:00 and 18:00.
    for (double hour : {8.0, 11.0, 17.0})
        history.record(snapshot(at(hour)), berlin);
    EXPECT_EQ(datesOf(history.load().snapshots), (std::vector<Date>{at(8.0), at(17.0)}));
    // 23:30 UTC on the day before is 00:30 in Berlin, the same day: the first stored stays.
    history.record(snapshot(at(-0.5)), berlin);
    // Latest means recorded last, not dated last: the new snapshot replaces the one from 17:00 UTC
    // even though its date is earlier. The result is still sorted by date.
    EXPECT_EQ(datesOf(history.load().snapshots), (std::vector<Date>{at(-0.5), at(8.0)}));
    EXPECT_EQ(StorageHistory::Calendar{"UTC"}.sameDay(at(-0.5), at(8.0)), false);

    struct stat info {};
    // The mode also holds the file type, so it is masked to the permission bits before comparing.
    ASSERT_EQ(::stat(history.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // 10:00 UTC keeps clear of midnight in Berlin, so each round adds a new day. The first day
    // holds two snapshots, so day 28 fills the 30 places, day 29 pushes out at(-0.5) and day 30
    // pushes out at(8.0), which leaves at(34) in front.
    for (int day = 1; day <= 30; ++day)
        history.record(snapshot(at(24.0 * day + 10)), berlin);
    auto dates = datesOf(history.load().snapshots);
    ASSERT_EQ(dates.size(), 30u);
    EXPECT_EQ(dates.front(), at(34.0)) << "the 31st snapshot pushes the oldest out";
    history.record(snapshot(at(-100)), berlin);
    EXPECT_EQ(datesOf(history.load().snapshots), dates) << "an older day than all 30 is dropped at once";
}

TEST(StorageHistory, ReadsFilesOfOtherWritersAndSetsUndecodableOnesAside) {
    TempDir dir;
    const StorageHistory history(dir / "storage-history.json");
    // Written by another program (Python's json module: its own spacing and key order, extra keys,
    // no "unreadable").
    const std::string python =
        "python3 -c 'import json,sys; json.dump([{\"folders\": {\"Music\": 123456789}, "
        "\"floor\": 25000000, \"extra\": [1, 2], \"hadFullAccess\": False, "
        "\"free\": 5000000000, \"date\": 1740787200.25}], open(sys.argv[1], \"w\"))' '" +
        history.file().string() + "'";
    if (std::system(python.c_str()) != 0) GTEST_SKIP() << "no python3 to write the file";
    const auto loaded = history.load().snapshots;
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].folders.at("Music"), 123456789);
    // A quarter of a second has an exact binary form, so the date can be compared for equality
    // after passing through a floating point number.
    EXPECT_EQ(loaded[0].date, Date(std::chrono::milliseconds(1'740'787'200'250)));
    // A missing key must not turn into an empty list, which would claim that every place had been
    // readable.
    EXPECT_FALSE(loaded[0].unreadable);
    history.record(snapshot(at(48)), berlin);
    const std::string written = SuiteFile::readAll(history.file());
    // The first and last position agree when the word occurs at most once, although the file now
    // holds two snapshots.
    EXPECT_EQ(written.find("unreadable"), written.rfind("unreadable"))
        << "the older snapshot stays without the key";
    EXPECT_EQ(StorageHistory::decodeSnapshots(written)->at(0), loaded[0]);

    // The first text is no JSON. The second is, but lacks the floor, which is required, unlike the
    // unreadable list.
    for (const char* broken : {"{not json", R"([{"date":1,"free":1,"hadFullAccess":true,"folders":{}}])"}) {
        std::ofstream(history.file()) << broken;
        EXPECT_TRUE(history.load().snapshots.empty()) << broken;
        // The undecodable file is moved away before the new one is written, so the history starts
        // again with a single snapshot and the old content is kept.
        history.record(snapshot(at(72)), berlin);
        EXPECT_EQ(history.load().snapshots.size(), 1u);
    }
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        setAside += entry.path().filename().string().starts_with("storage-history-unreadable-");
    // One file for each broken text, so the second did not overwrite the first.
    EXPECT_EQ(setAside, 2);
}

TEST(StorageHistory, LeavesAFileItCannotReadAloneAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    TempDir dir;
    // Everyone may create and rename files in this folder, so the folder's permissions are not
    // what protects the history below.
    fs::permissions(dir.path(), fs::perms::all);
    const StorageHistory history(dir / "storage-history.json");
    history.record(snapshot(at(0)), berlin);
    history.noteFree(7, at(0));
    const std::string before = SuiteFile::readAll(history.file());
    const std::string samplesBefore = SuiteFile::readAll(history.samplesFile());
    fs::permissions(history.file(), fs::perms::none);
    fs::permissions(history.samplesFile(), fs::perms::none);
    const auto status = kestrane::testing::runAsNobody([&] {
        // 30 hours later both a new snapshot and a new sample are due, so unchanged files mean
        // that the unreadable ones were left alone and not that there was nothing to write.
        history.record(snapshot(at(30)), berlin);
        history.noteFree(5, at(30));
        return 0;
    });
    EXPECT_EQ(status, 0);
    // Root can still read the files without any permission bits, so the content can be compared
    // directly.
    EXPECT_EQ(SuiteFile::readAll(history.file()), before);
    EXPECT_EQ(SuiteFile::readAll(history.samplesFile()), samplesBefore);
}

TEST(StorageHistory, SamplesFreeSpaceHourlyAndAnswersTheLossOfTheLastDay) {
    TempDir dir;
    const StorageHistory history(dir / "storage-history.json");
    // With no earlier sample there is nothing to compare with, which is answered differently from
    // a loss of 0.
    EXPECT_EQ(history.noteFree(900, at(0)), std::nullopt);
    EXPECT_EQ(history.load().samples.size(), 1u);
    // The loss is 900 - 800 = 100 although this reading is not stored. One second later, at a full
    // hour, a reading is stored as well.
    EXPECT_EQ(history.noteFree(800, at(0) + std::chrono::seconds(3599)), 100);
    EXPECT_EQ(history.load().samples.size(), 1u) << "not yet due";
    EXPECT_EQ(history.noteFree(700, at(1)), 200);
    EXPECT_EQ(history.load().samples.size(), 2u);
    EXPECT_EQ(history.noteFree(950, at(24)), 0) << "more free than before is no loss";
    // The samples of 900 and 700 are both older than 24 hours, the latter by one second. That
    // leaves 950 from hour 24, and 950 - 600 = 350.
    EXPECT_EQ(history.noteFree(600, at(25) + std::chrono::seconds(1)), 350)
        << "the 900 sample is too old now";
    // A clock set back: nothing is added until it passes the last sample by an hour.
    const auto count = history.load().samples.size();
    EXPECT_EQ(history.noteFree(1, at(-1)), std::nullopt) << "samples dated after now do not count";
    EXPECT_EQ(history.load().samples.size(), count);
}

TEST(StorageHistory, ThinsByAgeAndSpacing) {
    const Date now = at(0);
    const auto ago = [&](std::int64_t seconds) {
        return FreeSpaceSample{now - std::chrono::seconds(seconds), 1};
    };
    // The age limit is 7'776'000 seconds, or 90 days, and a sample of exactly that age stays.
    // Older samples need 21'600 seconds, or 6 hours, from the last one kept: 21'599 is dropped,
    // 21'600 stays. From 172'800 seconds, or 2 days, the spacing no longer applies, so that sample
    // stays although it follows its neighbour by one second.
    const std::vector<FreeSpaceSample> samples = {ago(7'776'001),
                                                  ago(7'776'000),
                                                  ago(7'776'000 - 21'599),
                                                  ago(7'776'000 - 21'600),
                                                  ago(172'801),
                                                  ago(172'800),
                                                  ago(172'799),
                                                  ago(10)};
    EXPECT_EQ(StorageHistory::thinned(samples, now),
              (std::vector<FreeSpaceSample>{ago(7'776'000), ago(7'776'000 - 21'600), ago(172'801),
                                            ago(172'800), ago(172'799), ago(10)}));
}

TEST(StorageComparison, ListsEachChangeAtTheFolderThatCarriesIt) {
    struct Case {
        const char* name;
        // A folder missing on one side counts with the floor of 25 MB. A new folder of 300 MB thus
        // grew by 275 and is listed, one of 120 MB grew by 95 and is not. A stored 0 is taken as
        // 0.
        std::map<std::string, std::int64_t> before, after;
        // The order is part of the expectation: larger changes come first whatever their
        // direction, and equal ones go by path.
        std::vector<StorageChange> expected;
    };
    // A parent gives way once its children account for at least 80 percent of its change: 800 of
    // 1000 is enough, 700 is not, and then the parent stands for the child. Children count with
    // their sign, so +900 and -400 fully explain a parent's +500. A folder that moves against its
    // listed parent is still listed, as the grandchild with -200 is.
    const Case cases[] = {
        {"grew enough", {{"a", 1000 * MB}}, {{"a", 1150 * MB}}, {{"a", 1000 * MB, 1150 * MB}}},
        {"grew too little", {{"a", 1000 * MB}}, {{"a", 1100 * MB - 1}}, {}},
        {"new", {}, {{"n", 300 * MB}}, {{"n", 25 * MB, 300 * MB}}},
        {"new and small", {}, {{"n", 120 * MB}}, {}},
        {"vanished", {{"v", 500 * MB}}, {}, {{"v", 500 * MB, 25 * MB}}},
        {"child carries 900 of 1000",
         {{"p", 2000 * MB}, {"p/c", 100 * MB}},
         {{"p", 3000 * MB}, {"p/c", 1000 * MB}},
         {{"p/c", 100 * MB, 1000 * MB}}},
        {"child carries exactly 800",
         {{"p", 2000 * MB}, {"p/c", 100 * MB}},
         {{"p", 3000 * MB}, {"p/c", 900 * MB}},
         {{"p/c", 100 * MB, 900 * MB}}},
        {"child carries 700",
         {{"p", 2000 * MB}, {"p/c", 100 * MB}},
         {{"p", 3000 * MB}, {"p/c", 800 * MB}},
         {{"p", 2000 * MB, 3000 * MB}}},
        {"kids both ways",
         {{"p", 2000 * MB}, {"p/a", 100 * MB}, {"p/b", 1000 * MB}},
         {{"p", 2500 * MB}, {"p/a", 1000 * MB}, {"p/b", 600 * MB}},
         {{"p/a", 100 * MB, 1000 * MB}, {"p/b", 1000 * MB, 600 * MB}}},
        {"a shrinking grandchild under a listed parent",
         {{"p", 2000 * MB}, {"p/c", 1000 * MB}, {"p/c/g", 500 * MB}},
         {{"p", 3000 * MB}, {"p/c", 1000 * MB}, {"p/c/g", 300 * MB}},
         {{"p", 2000 * MB, 3000 * MB}, {"p/c/g", 500 * MB, 300 * MB}}},
        {"equal magnitudes in path order",
         {{"b", 200 * MB}, {"a", 200 * MB}},
         {{"b", 400 * MB}, {"a", 0}},
         {{"a", 200 * MB, 0}, {"b", 200 * MB, 400 * MB}}},
        {"the root's empty path from a stored file", {{"", 0}}, {{"", 900 * MB}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorageComparison::changes(snapshot(at(0), c.before), snapshot(at(24), c.after),
                                             StorageComparison::minimumChange),
                  c.expected)
            << c.name;
}

TEST(StorageComparison, SkipsFoldersWhoseUnreadablePlacesDiffer) {
    const std::map<std::string, std::int64_t> before = {
        {"Library", 5000 * MB}, {"Library/Mail", 1000 * MB}, {"Library/Caches", 1000 * MB}};
    const std::map<std::string, std::int64_t> after = {
        {"Library", 4000 * MB}, {"Library/Mail", 200 * MB}, {"Library/Caches", 1500 * MB}};
    const auto from = snapshot(at(0), before, std::vector<std::string>{"Library/Mail"});
    const auto to = snapshot(at(24), after, std::vector<std::string>{});
    // Library/Mail was unreadable in one snapshot, so its sizes cannot be compared, nor can those
    // of Library, which contain it. Library/Caches is not affected.
    EXPECT_EQ(StorageComparison::changes(from, to, 100 * MB),
              (std::vector<StorageChange>{{"Library/Caches", 1000 * MB, 1500 * MB}}));
    EXPECT_TRUE(from.comparisonLeavesOutFolders(to));
    // Only one side with the list: nothing is skipped.
    const auto old = snapshot(at(0), before, std::nullopt);
    EXPECT_FALSE(old.comparisonLeavesOutFolders(to));
    // Mail with -800 and Caches with +500 add up to -300 of Library's -1000, too little to replace
    // it. Library is therefore listed and covers Mail, while Caches is listed for its opposite
    // direction.
    EXPECT_EQ(StorageComparison::changes(old, to, 100 * MB),
              (std::vector<StorageChange>{{"Library", 5000 * MB, 4000 * MB},
                                          {"Library/Caches", 1000 * MB, 1500 * MB}}));
    // The empty path counts as lying within a folder of any name, because it does not tell where
    // the unreadable place is.
    EXPECT_EQ(snapshot(at(0), {}, std::vector<std::string>{""}).unreadableWithin("x"),
              std::set<std::string>{""});
}

// A folder holds back from the comparison exactly when an unreadable place that only one snapshot
// has lies at it or below it, piece by piece: a name that merely starts alike ("Mail-old",
// "Ma") is another place.
TEST(StorageComparison, LeavesOutExactlyTheFoldersAboveAPlaceOnlyOneSnapshotCouldNotRead) {
    // Library grows by 3000 MB and its direct children by 1000 + 500, which is half, so Library
    // covers them until it is held back. In the same way Library/Mail, with +1000, covers the +400
    // of V9.
    const std::map<std::string, std::int64_t> before = {{"Library", 5000 * MB},
                                                        {"Library/Mail", 1000 * MB},
                                                        {"Library/Mail-old", 1000 * MB},
                                                        {"Library/Mail/V9", 1000 * MB},
                                                        {"Music", 1000 * MB}};
    const std::map<std::string, std::int64_t> after = {{"Library", 8000 * MB},
                                                       {"Library/Mail", 2000 * MB},
                                                       {"Library/Mail-old", 1500 * MB},
                                                       {"Library/Mail/V9", 1400 * MB},
                                                       {"Music", 1500 * MB}};
    const StorageChange library{"Library", 5000 * MB, 8000 * MB}, mail{"Library/Mail", 1000 * MB, 2000 * MB},
        old{"Library/Mail-old", 1000 * MB, 1500 * MB}, v9{"Library/Mail/V9", 1000 * MB, 1400 * MB},
        music{"Music", 1000 * MB, 1500 * MB};
    // Holding back a folder uncovers what it stood for. With Library/Mail unreadable on one side,
    // Library and Mail drop out, and V9 appears because it lies below that place and not above it.
    // The order of the two lists does not matter, just which places differ.
    const struct {
        const char* name;
        std::vector<std::string> unreadableBefore;
        std::vector<std::string> unreadableAfter;
        std::vector<StorageChange> expected;
    } cases[] = {
        {"the same places on both sides",
         {"Library/Mail", "Music/x"},
         {"Music/x", "Library/Mail"},
         {library, music}},
        {"a place below a folder", {"Library/Mail/V9/x"}, {}, {old, music}},
        {"a place at a folder", {}, {"Library/Mail"}, {old, music, v9}},
        {"a name that starts alike", {"Library/Mail-old/a"}, {}, {mail, music}},
        {"a shorter name that starts alike", {"Library/Ma"}, {}, {mail, old, music}},
        {"a place outside the root", {""}, {}, {}},
        {"a place in a folder that is not listed", {"Pictures/a"}, {}, {library, music}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StorageComparison::changes(snapshot(at(0), before, c.unreadableBefore),
                                             snapshot(at(24), after, c.unreadableAfter), 100 * MB),
                  c.expected)
            << c.name;
}

// A snapshot stores folders and unreadable places down to a fixed depth; a stored file with deeper
// paths was not written here and reads as undecodable (set aside on the next record), so the
// comparison never meets its deep keys.
TEST(StorageHistory, RefusesPathsDeeperThanASnapshotStores) {
    // Puts both strings into the JSON unescaped, so a case must not contain quotes or backslashes.
    const auto text = [](const std::string& folder, const std::string& unreadable) {
        return R"([{"date":1,"free":1,"hadFullAccess":true,"floor":1,"folders":{")" + folder +
               R"(":1},"unreadable":[")" + unreadable + R"("]}])";
    };
    // Five pieces are accepted and six refused, for folders and unreadable places alike. The empty
    // unreadable path is valid. The long run of slashes has no names at all, yet it counts as too
    // deep.
    const struct {
        std::string folder;
        std::string unreadable;
        bool isDecoded;
    } cases[] = {
        {"a/b/c/d/e", "a/b/c/d/e", true},
        {"a", "", true},
        {"a/b/c/d/e/f", "a", false},
        {"a", "a/b/c/d/e/f", false},
        {std::string(40'000, '/'), "a", false},
    };
    // The path is cut to 20 characters so that a failure does not print 40'000 slashes.
    for (const auto& c : cases)
        EXPECT_EQ(StorageHistory::decodeSnapshots(text(c.folder, c.unreadable)).has_value(), c.isDecoded)
            << c.folder.substr(0, 20) << " " << c.unreadable;
}

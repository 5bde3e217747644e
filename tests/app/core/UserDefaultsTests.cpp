/*
 * Checks a preference store that keeps its values in one JSON document on disk. Tests set values
 * through one UserDefaults and then open a second one on the same path or parse the file, so that
 * the written form is judged and not just what is held in memory. Kinds that JSON lacks are stored
 * as objects with a tag such as $date, and members that cannot be decoded are carried through
 * later writes. The remaining tests cover the file itself: replacement by rename, setting aside a
 * file that is no document, permissions, failed writes and paths that belong to another account.
 */
#include "app/core/settings/UserDefaults.h"
#include "shared/suitefiles/SuiteFile.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/StoredJson.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace kestrane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using testing::storedDocument;
using testing::writeText;

TEST(UserDefaultsTest, EveryKindReadsBackAsItselfFromAFreshStore) {
    testing::TempDir dir;
    const auto file = dir / "Kestrane" / "defaults.json";
    // The last six digits are microseconds, so the date comes back equal only if the fraction of a
    // second survives.
    const PreferenceValue::Date date{std::chrono::microseconds(1'741'000'000'123'456)};
    // Several values sit close to another kind: 2.0 must not return as an integer, "12" must stay
    // text, and a dictionary with a member named $date must not be taken for a date. Infinity is
    // here because JSON has no number for it.
    const std::vector<std::pair<std::string, PreferenceValue>> cases{
        {"bool", true},
        {"int", std::int64_t{-42}},
        {"wholeReal", 2.0},
        {"real", 0.5},
        {"digits", "12"},
        {"text", "Grüße/\"quoted\""},
        {"date", date},
        {"data", PreferenceValue::Data{0x00, 0xff, 0x10}},
        {"array", PreferenceValue::Array{"a", 1, false}},
        {"dictionary", PreferenceValue::Dictionary{{"$date", "not a date"}, {"n", 3}}},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"emptyArray", PreferenceValue::Array{}},
    };
    {
        UserDefaults defaults(file);
        for (const auto& [key, value] : cases)
            defaults.set(value, key);
        // Kept out of the table because NaN is not equal to itself, so the comparison in the loop
        // below would fail even after a correct round trip.
        defaults.set(std::numeric_limits<double>::quiet_NaN(), "nan");
    }
    UserDefaults reread(file);
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        const auto read = reread.object(key);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind(), value.kind());
        EXPECT_TRUE(*read == value);
    }
    ASSERT_TRUE(reread.object("nan"));
    EXPECT_TRUE(std::isnan(*reread.object("nan")->real()));
    // Kinds stay apart: a text of digits is no number, a Boolean no integer.
    EXPECT_FALSE(reread.object("digits")->number());
    EXPECT_FALSE(reread.object("bool")->integer());
    EXPECT_EQ(reread.string("digits"), "12");
    // Asking for text does not convert: the stored integer -42 yields nothing.
    EXPECT_FALSE(reread.string("int"));
}

// Dates past 32-bit seconds and past the nanosecond clock's 1677 to 2262 read back as written,
// and the file still holds seconds since 2001 the way it always has.
TEST(UserDefaultsTest, DatesFarFromTodayReadBackAsWritten) {
    const auto at = [](std::int64_t unixSeconds, std::int64_t micros = 0) {
        return PreferenceValue::Date(std::chrono::seconds(unixSeconds) + std::chrono::microseconds(micros));
    };
    struct Case {
        const char* name;
        PreferenceValue::Date date;
        // Seconds since the start of 2001, which is the Unix time minus 978307200. For the 2038
        // row, 2147483648 - 978307200 = 1169176448, plus the 0.999999 of its microseconds.
        double stored;
    };
    // The outer rows lie 9e12 seconds either side of the reference date. That is 9e18
    // microseconds, still inside a signed 64-bit count, which ends near 9.22e18.
    const Case cases[] = {
        {"1900", at(-2'208'988'800, 1), -3'187'295'999.999999},
        {"1901, a second before 32-bit time", at(-2'147'483'649), -3'125'790'849.0},
        {"2038, a second after 32-bit time", at(2'147'483'648, 999'999), 1'169'176'448.999999},
        {"2100", at(4'102'444'800, 123'456), 3'124'137'600.123456},
        {"2263, past the nanosecond clock", at(9'246'182'400), 8'267'875'200.0},
        {"4001", at(64'092'211'200), 63'113'904'000.0},
        {"the reference date", at(978'307'200), 0.0},
        {"the furthest stored date", at(978'307'200 + 9'000'000'000'000), 9.0e12},
        {"the earliest stored date", at(978'307'200 - 9'000'000'000'000), -9.0e12},
    };
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    {
        UserDefaults defaults(file);
        for (const Case& c : cases)
            defaults.set(PreferenceValue(c.date), c.name);
    }
    const json stored = storedDocument(file);
    UserDefaults reread(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Integers and reals compare by value here, so the reference date matches whether it was
        // written as 0 or 0.0.
        EXPECT_EQ(stored.at(c.name), json({{"$date", c.stored}}));
        const auto read = reread.object(c.name);
        ASSERT_TRUE(read && read->date());
        // Compared as whole counts, so one microsecond off fails. Near 3.2e9 neighbouring doubles
        // are about half a microsecond apart, so the stored seconds still single out the right
        // microsecond if the reader rounds; cutting off could land on its neighbour.
        EXPECT_EQ(read->date()->time_since_epoch().count(), c.date.time_since_epoch().count());
    }
}

// A date further out than the file can carry is written as the furthest one that reads back, not
// as a number no build would read.
TEST(UserDefaultsTest, DatesBeyondWhatTheFileCarriesAreWrittenAsItsFurthest) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.set(PreferenceValue(PreferenceValue::Date::max()), "Latest");
        defaults.set(PreferenceValue(PreferenceValue::Date::min()), "Earliest");
    }
    EXPECT_EQ(storedDocument(file), json::parse(R"({"Latest":{"$date":9e12},"Earliest":{"$date":-9e12}})"));
    UserDefaults reread(file);
    // Only presence is checked, because the value read back is the limit of 9e12 seconds and not
    // the date that was set.
    EXPECT_TRUE(reread.object("Latest"));
    EXPECT_TRUE(reread.object("Earliest"));
}

TEST(UserDefaultsTest, EveryChangeIsInTheFileAtOnce) {
    testing::TempDir dir;
    const auto file = dir / "config" / "Kestrane" / "defaults.json";
    UserDefaults defaults(file);
    EXPECT_FALSE(fs::exists(file)) << "reading writes nothing";

    // Neither config nor Kestrane exists yet, so the first change also has to create the folders.
    defaults.set(true, "LowSpaceAlertEnabled");
    EXPECT_EQ(storedDocument(file), json::parse(R"({"LowSpaceAlertEnabled":true})"));
    defaults.set(PreferenceValue::Array{"b", "a"}, "List");
    EXPECT_EQ(storedDocument(file)["List"], json::parse(R"(["b","a"])"));
    defaults.removeObject("LowSpaceAlertEnabled");
    EXPECT_FALSE(storedDocument(file).contains("LowSpaceAlertEnabled"));
    // Setting no value works as a removal. Once the last key is gone the file stays and holds an
    // empty object.
    defaults.set(std::nullopt, "List");
    EXPECT_EQ(storedDocument(file), json::object());
    EXPECT_TRUE(defaults.lastWriteSucceeded());
}

TEST(UserDefaultsTest, ValuesThisBuildCannotReadSurviveWrites) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    // Each member misses a readable form in its own way: an unknown tag, two tags at once, an
    // integer of 2^64 - 1 that exceeds a signed 64-bit value, or a date just past the 9e12 limit.
    // One undecodable element makes a whole array or dictionary unreadable.
    const json unreadable = json::parse(R"({
        "Future": {"$uuid": "1234"},
        "Huge": 18446744073709551615,
        "Null": null,
        "MixedArray": [1, {"$set": [1]}],
        "BadData": {"$data": "xyz"},
        "BadDictionary": {"$dict": {"inner": {"$what": 1}}},
        "TwoTags": {"$date": 1, "$data": ""},
        "DateTooLate": {"$date": 9.000001e12},
        "DateTooEarly": {"$date": -1e13},
        "DateHuge": {"$date": 1e300}
    })");
    // A copy, so that the original stays as the reference for what must come through the write
    // unchanged.
    json document = unreadable;
    document["Known"] = true;
    writeText(file, document.dump());

    UserDefaults defaults(file);
    for (const auto& [key, value] : unreadable.items())
        EXPECT_FALSE(defaults.object(key)) << key;
    EXPECT_EQ(defaults.object("Known"), PreferenceValue(true));

    // Writing an unrelated key rewrites the whole document, which is the moment when members that
    // were not understood could get lost.
    defaults.set("new", "Other");
    const json stored = storedDocument(file);
    for (const auto& [key, value] : unreadable.items())
        EXPECT_EQ(stored.at(key), value) << key;
    EXPECT_EQ(stored.at("Other"), "new");

    // A value the user sets replaces an unreadable one; removal removes it.
    defaults.set(1, "Future");
    defaults.removeObject("Huge");
    const json after = storedDocument(file);
    EXPECT_EQ(after.at("Future"), 1);
    EXPECT_FALSE(after.contains("Huge"));
    EXPECT_EQ(UserDefaults(file).object("Future"), PreferenceValue(1));
}

TEST(UserDefaultsTest, AFileThatIsNoDocumentIsMovedAsideNotOverwritten) {
    // The first text is not JSON at all. The other two parse, but their root is an array or a
    // string and cannot hold keys.
    for (const std::string text : {"{ broken", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(text);
        testing::TempDir dir;
        const auto file = dir / "defaults.json";
        writeText(file, text);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.object("Anything"));
        EXPECT_EQ(SuiteFile::readAll(file), text) << "opening changes nothing";
        // The move waits for the first change, since opening alone leaves the file as it was. The
        // new document then starts with just this key.
        defaults.set(true, "Key");
        EXPECT_EQ(SuiteFile::readAll(dir / "defaults.json.unreadable"), text);
        EXPECT_EQ(storedDocument(file), json::parse(R"({"Key":true})"));
    }
}

// A file set aside earlier, and the next free name after it, are kept; the new one goes beside them.
TEST(UserDefaultsTest, AFileSetAsideEarlierIsNeverReplaced) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    writeText(dir / "defaults.json.unreadable", "first");
    // A dangling link: a check that follows links would report the name as free, and a rename
    // would then replace the link. The search has to look at the link itself and go on to the
    // suffix -3.
    fs::create_symlink(dir / "nowhere", dir / "defaults.json.unreadable-2");
    writeText(file, "{ broken again");
    UserDefaults defaults(file);
    defaults.set(true, "Key");
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    EXPECT_EQ(SuiteFile::readAll(dir / "defaults.json.unreadable"), "first");
    EXPECT_TRUE(fs::is_symlink(dir / "defaults.json.unreadable-2"));
    EXPECT_EQ(SuiteFile::readAll(dir / "defaults.json.unreadable-3"), "{ broken again");
    EXPECT_EQ(storedDocument(file), json::parse(R"({"Key":true})"));
}

TEST(UserDefaultsTest, WritesReplaceTheFileWholeAndLeaveNoTemporaryFiles) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    UserDefaults defaults(file);
    defaults.set(1, "A");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    defaults.set(2, "A");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The new file is created while the old one still exists, so the two cannot share an inode
    // number. Writing in place would have kept the number.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file is renamed over the old one";
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// A settings folder and file an earlier version left open to others are closed at the next change,
// whatever the umask allows.
TEST(UserDefaultsTest, TheSettingsAreClosedToOtherUsersAtTheNextChange) {
    testing::TempDir dir;
    const auto file = dir / "Kestrane" / "defaults.json";
    fs::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0755);
    writeText(file, "{}");
    ::chmod(file.c_str(), 0644);
    // With a umask of 0 the system strips no permission bits, so the modes checked below must come
    // from the store itself. The umask belongs to the whole process and is put back before the
    // first assertion that could leave the test early.
    const mode_t umaskBefore = ::umask(0);
    UserDefaults(file).set(true, "Key");
    ::umask(umaskBefore);
    struct stat folder {};
    struct stat written {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: 0700 for the folder
    // and 0600 for the file, both owner only.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(written.st_mode & 0777, 0600u);
}

TEST(UserDefaultsTest, AFailedWriteReportsNothingToTheCallerAndIsRetried) {
    testing::TempDir dir;
    // A regular file in place of the folder makes the write fail for root as well, which a
    // permission bit would not.
    writeText(dir / "blocker", "a file where the folder should be");
    const auto file = dir / "blocker" / "defaults.json";
    UserDefaults defaults(file);
    EXPECT_NO_THROW(defaults.set(true, "Key"));
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    // The failed write does not undo the change in memory, so the value still answers.
    EXPECT_EQ(defaults.object("Key"), PreferenceValue(true));

    fs::remove(dir / "blocker");
    // Each write carries the whole document, so setting another key also brings the earlier,
    // unsaved one to disk.
    defaults.set(true, "Other");
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    EXPECT_EQ(storedDocument(file), json::parse(R"({"Key":true,"Other":true})"));
}

// As nobody, with another account's folder open to all holding settings of its own: a settings file
// or folder that is not the user's own is neither read (its speed-test folder never taken for the
// user's) nor written.
TEST(UserDefaultsTest, NothingIsReadOrWrittenOutsideTheUsersOwnFolderAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    using testing::ForeignFolders;
    const std::string planted = R"({"SpeedTestFolder":"/planted/folder"})";
    const struct {
        const char* name;
        // Builds one arrangement inside the given folders and returns the settings path that the
        // store will be opened on.
        std::function<fs::path(const ForeignFolders&)> place; // the settings file
    } cases[] = {
        {"defaults.json a link to another account's file",
         [](const ForeignFolders& f) {
             const fs::path file = f.mine(".config/Kestrane") / "defaults.json";
             fs::create_symlink(f.victim / "defaults.json", file);
             testing::giveTo(file, testing::nobody().pw_uid, 0);
             return file;
         }},
        {"the settings folder a link to another account's folder",
         [](const ForeignFolders& f) {
             f.link(f.mine(".config") / "Kestrane", f.victim);
             return f.home / ".config/Kestrane/defaults.json";
         }},
        {"the settings folder another account's own",
         [](const ForeignFolders& f) { return f.victim / "defaults.json"; }},
        // Anybody may have put the settings there.
        {"a folder on the way others may write",
         [&planted](const ForeignFolders& f) {
             // The file is handed to nobody with mode 0600, so its own owner and mode give no
             // cause to refuse it. Only the .config folder higher up is open to others, which
             // means that the folders along the path have to be examined too.
             const fs::path file = f.mine(".config/Kestrane") / "defaults.json";
             f.mine(".config", 0777);
             writeText(file, planted);
             testing::giveTo(file, testing::nobody().pw_uid, 0600);
             return file;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ForeignFolders folders;
        writeText(folders.victim / "defaults.json", planted);
        // Mode 0666 lets any account read and write this file, so the system would not stop the
        // access and the refusal has to come from the store.
        testing::giveTo(folders.victim / "defaults.json", testing::victimAccount, 0666);
        const fs::path file = c.place(folders);
        // The result tells the failures apart: 10 means the planted folder was read, 11 that the
        // new value is not held in memory after the set, and 0 that both went as expected.
        const auto status = testing::runAsNobody([&] {
            UserDefaults defaults(file);
            if (defaults.string("SpeedTestFolder")) return 10;
            defaults.set(PreferenceValue(std::string("/home/mine")), "SpeedTestFolder");
            return defaults.object("SpeedTestFolder") == PreferenceValue(std::string("/home/mine")) ? 0 : 11;
        });
        ASSERT_TRUE(status); // as root every owner would pass
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(testing::readText(folders.victim / "defaults.json"), planted);
        // Checks the names as well as the contents, so a temporary file or a set-aside copy left
        // in the other account's folder would show.
        EXPECT_EQ(folders.victimNames(), std::vector<std::string>{"defaults.json"});
    }
}

TEST(UserDefaultsTest, TheStandardFileIsInTheConfigHome) {
    testing::TempDir dir;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, because the pointer from getenv may no longer be valid once the
    // variable changes.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(UserDefaults::standardFile(), dir / "Kestrane" / "defaults.json");
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

} // namespace
} // namespace kestrane

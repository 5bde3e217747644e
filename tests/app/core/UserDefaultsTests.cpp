#include "app/core/settings/UserDefaults.h"
#include "shared/widgets/SuiteFile.h"
#include "tests/fixtures/TempDir.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace kestrane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json storedDocument(const fs::path& file) {
    return json::parse(SuiteFile::readAll(file));
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(UserDefaultsTest, EveryKindReadsBackAsItselfFromAFreshStore) {
    testing::TempDir dir;
    const auto file = dir / "Kestrane" / "defaults.json";
    const PreferenceValue::Date date{std::chrono::microseconds(1'741'000'000'123'456)};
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
    EXPECT_FALSE(reread.string("int"));
}

TEST(UserDefaultsTest, EveryChangeIsInTheFileAtOnce) {
    testing::TempDir dir;
    const auto file = dir / "config" / "Kestrane" / "defaults.json";
    UserDefaults defaults(file);
    EXPECT_FALSE(fs::exists(file)) << "reading writes nothing";

    defaults.set(true, "LowSpaceAlertEnabled");
    EXPECT_EQ(storedDocument(file), json::parse(R"({"LowSpaceAlertEnabled":true})"));
    defaults.set(PreferenceValue::Array{"b", "a"}, "List");
    EXPECT_EQ(storedDocument(file)["List"], json::parse(R"(["b","a"])"));
    defaults.removeObject("LowSpaceAlertEnabled");
    EXPECT_FALSE(storedDocument(file).contains("LowSpaceAlertEnabled"));
    defaults.set(std::nullopt, "List");
    EXPECT_EQ(storedDocument(file), json::object());
    EXPECT_TRUE(defaults.lastWriteSucceeded());
}

TEST(UserDefaultsTest, ValuesThisBuildCannotReadSurviveWrites) {
    testing::TempDir dir;
    const auto file = dir / "defaults.json";
    const json unreadable = json::parse(R"({
        "Future": {"$uuid": "1234"},
        "Huge": 18446744073709551615,
        "Null": null,
        "MixedArray": [1, {"$set": [1]}],
        "BadData": {"$data": "xyz"},
        "BadDictionary": {"$dict": {"inner": {"$what": 1}}},
        "TwoTags": {"$date": 1, "$data": ""}
    })");
    json document = unreadable;
    document["Known"] = true;
    writeFile(file, document.dump());

    UserDefaults defaults(file);
    for (const auto& [key, value] : unreadable.items())
        EXPECT_FALSE(defaults.object(key)) << key;
    EXPECT_EQ(defaults.object("Known"), PreferenceValue(true));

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
    for (const std::string text : {"{ broken", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(text);
        testing::TempDir dir;
        const auto file = dir / "defaults.json";
        writeFile(file, text);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.object("Anything"));
        EXPECT_EQ(SuiteFile::readAll(file), text) << "opening changes nothing";
        defaults.set(true, "Key");
        EXPECT_EQ(SuiteFile::readAll(dir / "defaults.json.unreadable"), text);
        EXPECT_EQ(storedDocument(file), json::parse(R"({"Key":true})"));
    }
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
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file is renamed over the old one";
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(UserDefaultsTest, AFailedWriteReportsNothingToTheCallerAndIsRetried) {
    testing::TempDir dir;
    writeFile(dir / "blocker", "a file where the folder should be");
    const auto file = dir / "blocker" / "defaults.json";
    UserDefaults defaults(file);
    EXPECT_NO_THROW(defaults.set(true, "Key"));
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(defaults.object("Key"), PreferenceValue(true));

    fs::remove(dir / "blocker");
    defaults.set(true, "Other");
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    EXPECT_EQ(storedDocument(file), json::parse(R"({"Key":true,"Other":true})"));
}

TEST(UserDefaultsTest, TheStandardFileIsInTheConfigHome) {
    testing::TempDir dir;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(UserDefaults::standardFile(), dir / "Kestrane" / "defaults.json");
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

} // namespace
} // namespace kestrane

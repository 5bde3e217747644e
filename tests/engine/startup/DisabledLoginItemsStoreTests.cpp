/*
 * Checks how DisabledLoginItemsStore keeps its list in a JSON file and what it does when that file
 * can't be used. Loading and saving both stop with a Problem on such a file and leave it as it is.
 * An unreadable list can be moved away with setAside, after which a new one begins; a list in a
 * newer format can't. The tests pass a fixed time, so the names of the moved files are known.
 */
#include "engine/startup/DisabledLoginItemsStore.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/TempDir.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::readText;
using testing::TempDir;
using testing::writeText;
using Problem = DisabledLoginItemsStore::Problem;

// 14:15:03 local time on 5 March 2025.
std::chrono::system_clock::time_point fixedLocalTime() {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
    local.tm_year = 125;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 15;
    local.tm_sec = 3;
    // A negative value lets mktime work out whether daylight saving time applies.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Returns the Problem that the call throws, or nullopt when it finishes. Any other exception
// passes through and fails the test.
template <class Call> std::optional<Problem> problemOf(Call call) {
    try {
        call();
    } catch (const Problem& problem) {
        return problem;
    }
    return std::nullopt;
}

TEST(DisabledLoginItemsStoreTest, SavesSortedVersionOneAndLoadsItBack) {
    TempDir dir;
    const DisabledLoginItemsStore store(dir / "Kestrane/disabled-login-items.json");
    EXPECT_TRUE(store.load().empty());
    // With no file there is nothing to move, which is not an error.
    EXPECT_EQ(store.setAside(fixedLocalTime()), std::nullopt);

    // One item has a path and a list id, the other has neither, so both optional fields are
    // covered.
    const std::vector<LoginItem> items{{"/opt/tool", "Tool", true, 7},
                                       {std::nullopt, "Gone", false, std::nullopt}};
    store.save(items);
    const auto text = readText(store.file());
    // The exact text is fixed: sorted keys, two spaces of indent and a final line break. An absent
    // path has no key, and the id 7 does not appear.
    EXPECT_EQ(text, R"({
  "items": [
    {
      "hidden": true,
      "name": "Tool",
      "path": "/opt/tool"
    },
    {
      "hidden": false,
      "name": "Gone"
    }
  ],
  "version": 1
}
)");
    const auto loaded = store.load();
    EXPECT_EQ(loaded, items);   // equal without the list ids …
    EXPECT_FALSE(loaded[0].id); // … which are never stored
    EXPECT_FALSE(loaded[1].path);
}

TEST(DisabledLoginItemsStoreTest, UnusableListsAreNeverChanged) {
    struct Case {
        const char* text;
        std::optional<Problem> problem; // absent: unreadable with the decoder's own reason
    };
    // The version is judged before the content. The number 2 is newer; a missing version, the text
    // "1" or a file that is no JSON object is no known format. Only with version 1 are the items
    // decoded, and there a missing "hidden" or "items" fails.
    const Case cases[] = {
        {R"({"version":2,"items":[]})", Problem::newer(2)},
        {"[]", Problem::unreadable("kein bekanntes Format")},
        {R"({"items":[]})", Problem::unreadable("kein bekanntes Format")},
        {R"({"version":"1","items":[]})", Problem::unreadable("kein bekanntes Format")},
        {"{not json", Problem::unreadable("kein bekanntes Format")},
        {R"({"version":1,"items":[{"name":"x"}]})", std::nullopt},
        {R"({"version":1})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const DisabledLoginItemsStore store(dir / "disabled-login-items.json");
        writeText(store.file(), c.text);
        const auto loaded = problemOf([&] { store.load(); });
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(loaded);
        if (c.problem) {
            EXPECT_EQ(*loaded, *c.problem);
        }
        // Only an unreadable list may be set aside; a newer one must stay for the version that can
        // read it.
        EXPECT_EQ(loaded->kind() == Problem::Kind::unreadable, loaded->canBeSetAside());
        // Saving meets the same Problem as loading, so even an empty new list can't overwrite an
        // unusable one.
        EXPECT_EQ(problemOf([&] { store.save({}); }), loaded);
        EXPECT_EQ(readText(store.file()), c.text);
    }
    EXPECT_STREQ(Problem::newer(2).what(),
                 "Die Liste der ausgeschalteten Anmeldeobjekte stammt von einer neueren "
                 "Version von Kestrane (Format 2). Diese Version ändert sie nicht.");
    EXPECT_STREQ(
        Problem::unreadable("x").what(),
        "Die Liste der ausgeschalteten Anmeldeobjekte ist nicht lesbar (x). Kestrane ändert sie nicht.");
}

TEST(DisabledLoginItemsStoreTest, SetsAnUnreadableListAsideWithoutReplacing) {
    TempDir dir;
    const DisabledLoginItemsStore store(dir / "disabled-login-items.json");

    writeText(store.file(), R"({"version":2,"items":[]})");
    // The refusal must come before the file is moved, as the unchanged text shows.
    EXPECT_EQ(problemOf([&] { store.setAside(fixedLocalTime()); }), Problem::newer(2));
    EXPECT_EQ(readText(store.file()), R"({"version":2,"items":[]})");

    writeText(store.file(), "[]");
    EXPECT_EQ(store.setAside(fixedLocalTime()),
              dir / "disabled-login-items.unreadable-2025-03-05-141503.json");
    EXPECT_TRUE(store.load().empty()); // a new list begins

    writeText(store.file(), "[1]");
    // The same time gives the same name, which is now taken, so "-1" is added and the first file
    // keeps its content.
    EXPECT_EQ(store.setAside(fixedLocalTime()),
              dir / "disabled-login-items.unreadable-2025-03-05-141503-1.json");
    EXPECT_EQ(readText(dir / "disabled-login-items.unreadable-2025-03-05-141503.json"), "[]");
    EXPECT_EQ(readText(dir / "disabled-login-items.unreadable-2025-03-05-141503-1.json"), "[1]");
}

TEST(DisabledLoginItemsStoreTest, ALinkInTheListsPlaceIsNotFollowed) {
    TempDir dir;
    // The target is a valid empty list: had the link been followed, load would have returned
    // without a Problem.
    writeText(dir / "elsewhere.json", R"({"version":1,"items":[]})");
    const DisabledLoginItemsStore store(dir / "disabled-login-items.json");
    fs::create_symlink(dir / "elsewhere.json", store.file());
    const auto problem = problemOf([&] { store.load(); });
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->canBeSetAside());
    // Loading only reports the link and leaves it in place.
    EXPECT_TRUE(fs::is_symlink(store.file()));
}

} // namespace
} // namespace kestrane

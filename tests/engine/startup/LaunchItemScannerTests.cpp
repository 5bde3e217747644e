/*
 * Checks how LaunchItemScanner finds launchd property lists in the user's and the system's folders
 * and turns each into a LaunchItem. scan walks the folders in a fixed order, and item does the
 * work for a single file, so most rules about content are tested on item alone. A file that can't
 * be used still becomes an item, with a readError and a label taken from its file name. The trees
 * stand in for the home folder and the root of the disk.
 */
#include "engine/foundation/FileID.h"
#include "engine/startup/LaunchItemScanner.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/PropertyListBytesFixture.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;
using ItemScope = LaunchItem::Scope;

// Wraps the given keys and values in a complete XML property list with a dictionary on top.
std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" +
           body + "</dict></plist>";
}

// The label and the further entries go in as raw XML, so they must already be escaped.
std::string job(const std::string& label, const std::string& more = "") {
    return plist("<key>Label</key><string>" + label + "</string>" + more);
}

// Keeps the order of the items, so that tests can compare sorting as well as selection.
std::vector<std::string> names(const std::vector<LaunchItem>& items) {
    std::vector<std::string> out;
    for (const LaunchItem& item : items)
        out.push_back(item.url.filename().string());
    return out;
}

TEST(LaunchItemScannerTest, ListsTheThreeFoldersInOrderAndNamesCanonically) {
    MacTree home, root;
    home.file("Library/LaunchAgents/b.plist", job("b"));
    home.file("Library/LaunchAgents/a.plist", job("a"));
    // Differs from the file before only in case; both are expected back, so the file system must
    // tell case apart.
    home.file("Library/LaunchAgents/A.plist", job("A"));
    // The extension is matched with its case, so this file is left out just like notes.txt.
    home.file("Library/LaunchAgents/x.PLIST", job("x"));
    home.file("Library/LaunchAgents/.hidden.plist", job("h"));
    home.file("Library/LaunchAgents/notes.txt", "x");
    root.file("Library/LaunchDaemons/d.plist", job("d"));
    // No all-users LaunchAgents folder at all: nothing from it, the daemons are still read.

    const auto items = LaunchItemScanner::scan(home.root(), root.root());
    // Names are sorted by their bytes within a folder: "." comes before "A", and "A" before "a".
    // The daemon follows because its folder is read later, not because of its name.
    EXPECT_EQ(names(items),
              (std::vector<std::string>{".hidden.plist", "A.plist", "a.plist", "b.plist", "d.plist"}));
    EXPECT_EQ(items.back().scope, ItemScope::daemon);
    EXPECT_EQ(items.front().scope, ItemScope::user);
    // The identity stored during the scan must equal the one taken from the path directly.
    ASSERT_TRUE(items.front().fileID);
    EXPECT_EQ(items.front().fileID, FileID::of(home / "Library/LaunchAgents/.hidden.plist"));

    const auto folders = LaunchItemScanner::folders(home.root(), root.root());
    // All three folders are named, including the middle one, which does not exist in this tree.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1], (std::pair{root / "Library/LaunchAgents", ItemScope::allUsersAgent}));
}

TEST(LaunchItemScannerTest, ReadsOneFileIntoAnItem) {
    MacTree dir;
    struct Case {
        std::string name;
        std::string content;
        // Absent when the file could be used; otherwise the exact German text.
        std::optional<std::string> readError;
        std::string label;
        std::optional<std::string> program;
        // Set only in the cases whose program is an absolute path that does not exist. A bare name
        // such as "missing-tool" is not called broken.
        bool isBroken;
        // Absent without the key, whereas an empty array gives an empty list. A single text
        // becomes a list of one, and a value of another type becomes "?".
        std::optional<std::vector<std::string>> sessionTypes;
    };
    const std::string missing = (dir / "nowhere/tool").string();
    // The label falls back to the file's stem when none can be read. The program comes from
    // Program if that is a text, otherwise from the first of ProgramArguments: in "program-number"
    // the integer is passed over and "/bin/sh" is taken. One argument that is not a text spoils
    // the whole array, so "mixed-arguments" has no program although "/x" comes first.
    const Case cases[] = {
        {"empty-label", job(""), "Ohne Label; launchd lädt diese Datei nicht", "empty-label", {}, false, {}},
        {"number-label",
         plist("<key>Label</key><integer>3</integer>"),
         "Ohne Label; launchd lädt diese Datei nicht",
         "number-label",
         {},
         false,
         {}},
        {"list",
         R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)",
         "Nicht lesbar: keine gültige Property-List",
         "list",
         {},
         false,
         {}},
        {"text", "just text", "Nicht lesbar: keine gültige Property-List", "text", {}, false, {}},
        {"empty", "", "Nicht lesbar: keine gültige Property-List", "empty", {}, false, {}},
        {"program-number",
         job("p", "<key>Program</key><integer>1</integer><key>ProgramArguments</key>"
                  "<array><string>/bin/sh</string><string>-c</string></array>"),
         {},
         "p",
         "/bin/sh",
         false,
         {}},
        {"no-program", job("n", "<key>ProgramArguments</key><array/>"), {}, "n", {}, false, {}},
        {"mixed-arguments",
         job("m", "<key>ProgramArguments</key><array><string>/x</string><integer>1</integer></array>"),
         {},
         "m",
         {},
         false,
         {}},
        {"relative",
         job("r", "<key>Program</key><string>missing-tool</string>"),
         {},
         "r",
         "missing-tool",
         false,
         {}},
        {"broken",
         job("b", "<key>Program</key><string>" + missing + "</string>"),
         {},
         "b",
         missing,
         true,
         {}},
        {"session-text",
         job("s", "<key>LimitLoadToSessionType</key><string>Background</string>"),
         {},
         "s",
         {},
         false,
         std::vector<std::string>{"Background"}},
        {"session-number",
         job("s", "<key>LimitLoadToSessionType</key><integer>1</integer>"),
         {},
         "s",
         {},
         false,
         std::vector<std::string>{"?"}},
        {"session-empty",
         job("s", "<key>LimitLoadToSessionType</key><array/>"),
         {},
         "s",
         {},
         false,
         std::vector<std::string>{}},
        // The older text format, which launchd still reads, in UTF-8 and in UTF-16.
        {"old-style",
         "// written by hand\n{ Label = \"com.example.grüße\"; ProgramArguments = ( \"" + missing +
             "\", \"-x\" ); LimitLoadToSessionType = ( Aqua, Background ); }",
         {},
         "com.example.grüße",
         missing,
         true,
         std::vector<std::string>{"Aqua", "Background"}},
        {"old-style-wide",
         testing::utf16("{ Label = wide; Program = /bin/sh; }", true),
         {},
         "wide",
         "/bin/sh",
         false,
         {}},
        {"old-style-list",
         "( a, b )",
         "Nicht lesbar: keine gültige Property-List",
         "old-style-list",
         {},
         false,
         {}},
    };
    for (const Case& c : cases) {
        // The case name becomes the file's stem, which the cases without a usable label expect
        // back as their label.
        const fs::path file = dir.file(c.name + ".plist", c.content);
        const LaunchItem item = LaunchItemScanner::item(file, ItemScope::allUsersAgent);
        EXPECT_EQ(item.readError, c.readError) << c.name;
        EXPECT_EQ(item.label, c.label) << c.name;
        EXPECT_EQ(item.program, c.program) << c.name;
        EXPECT_EQ(item.isBroken, c.isBroken) << c.name;
        EXPECT_EQ(item.sessionTypes, c.sessionTypes) << c.name;
        EXPECT_EQ(item.scope, ItemScope::allUsersAgent);
        // The identity belongs to the file, not to its content, so unreadable files have one too.
        EXPECT_TRUE(item.fileID) << c.name;
    }

    // A missing file has no identity and says why it is unreadable.
    const fs::path gone = dir / "gone.plist";
    const LaunchItem absent = LaunchItemScanner::item(gone, ItemScope::user);
    EXPECT_FALSE(absent.fileID);
    ASSERT_TRUE(absent.readError);
    EXPECT_TRUE(absent.readError->starts_with("Nicht lesbar: ")) << *absent.readError;
}

TEST(LaunchItemScannerTest, ProgramOnANetworkVolumeIsNeverTested) {
    MacTree dir;
    // The missing absolute path of the "broken" case above is reported, but one under /Volumes is
    // not: touching a server that does not answer could hold up the scan.
    const fs::path file =
        dir.file("v.plist", job("v", "<key>Program</key><string>/Volumes/Server/tool</string>"));
    EXPECT_FALSE(LaunchItemScanner::item(file, ItemScope::user).isBroken);
}

// Planted files must neither block the scan nor make it read without end.
TEST(LaunchItemScannerTest, HostileFilesAreListedAsUnreadableAtOnce) {
    MacTree home, root;
    const fs::path agents = home.folder("Library/LaunchAgents");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((agents / "fifo.plist").c_str(), 0644), 0);
    // Reading this device never reaches an end, so a reader that follows the link and waits for
    // one would not return.
    fs::create_symlink("/dev/zero", agents / "zero.plist");
    {
        // Two GiB in size without any data written. The LL suffix is needed because 2147483648 is
        // one more than a 32-bit int can hold.
        const int fd = ::open((agents / "sparse.plist").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    // A folder with a matching name is listed with an error, not skipped or entered.
    home.folder("Library/LaunchAgents/folder.plist");
    // A good file among the bad ones shows that the scan carries on after each failure.
    home.file("Library/LaunchAgents/ok.plist", job("ok"));
    // Nested deeper than any parser's stack: read without recursion, refused as unreadable.
    home.file("Library/LaunchAgents/deep.plist", testing::nestedBinaryArrays(100000));
    // The XML header still says UTF-8 while the bytes are UTF-16, and the file must be read all
    // the same.
    home.file("Library/LaunchAgents/wide.plist", testing::utf16(job("wide"), false));

    // A steady clock is not moved by changes to the system time, so the limit measures real
    // waiting.
    const auto started = std::chrono::steady_clock::now();
    const auto items = LaunchItemScanner::scan(home.root(), root.root());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // Fatal, because the checks at the end pick items by their position in this order.
    ASSERT_EQ(names(items), (std::vector<std::string>{"deep.plist", "fifo.plist", "folder.plist", "ok.plist",
                                                      "sparse.plist", "wide.plist", "zero.plist"}));
    for (const LaunchItem& item : items) {
        if (item.label == "ok" || item.label == "wide") {
            // The message is evaluated only when the check fails, that is, when there is an error
            // to dereference.
            EXPECT_FALSE(item.readError) << *item.readError;
            continue;
        }
        ASSERT_TRUE(item.readError) << item.url;
        EXPECT_TRUE(item.readError->starts_with("Nicht lesbar: ")) << *item.readError;
        EXPECT_EQ(item.label, item.url.stem().string());
    }
    // Position 4 is sparse.plist, 1 is fifo.plist and 0 is deep.plist. Each has its own reason:
    // the size, the kind of file, and content that is no usable property list.
    EXPECT_EQ(items[4].readError, "Nicht lesbar: Die Datei ist zu groß.");
    EXPECT_EQ(items[1].readError, "Nicht lesbar: Das Objekt ist keine gewöhnliche Datei.");
    EXPECT_EQ(items[0].readError, "Nicht lesbar: keine gültige Property-List");
}

} // namespace
} // namespace kestrane

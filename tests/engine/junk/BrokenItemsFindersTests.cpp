/*
 * Runs the finders for broken launch items and broken preference files against tables of small
 * files written into a test tree. Each row says what a file holds and whether it counts as broken;
 * the expected names are collected from the rows and compared with what the finder reports. Links,
 * fifos and oversized files are added outside the tables and must not be reported. Further tests
 * cover a folder the user may not search and the OpenStep parser itself.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/BrokenItemsFinders.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/PropertyListBytesFixture.h"
#include "tests/fixtures/Unprivileged.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

// The body lands inside the dict, after the Label. With an empty body the result is well formed
// but names no program, so it is broken as a launch item and fine as a preference file.
std::string launchPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>Label</key><string>x</string>" +
           body + "</dict></plist>\n";
}

// The dict takes over the string node, so freeing the dict frees both, while the buffer from
// plist_to_bin needs its own free. The length is passed along because binary data may hold NUL
// bytes.
std::string binaryPlist() {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "a", plist_new_string("b"));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    std::string result(bytes, length);
    std::free(bytes);
    plist_free(dict);
    return result;
}

// Comparing a set of names keeps the tests independent of the order in which a folder is read.
std::set<std::string> names(const std::vector<fs::path>& urls) {
    std::set<std::string> found;
    for (const fs::path& url : urls)
        found.insert(url.filename().string());
    return found;
}

TEST(BrokenItemsFindersTests, LaunchItemsAsATable) {
    MacTree tree;
    const std::string missing = (tree / "gone/tool").string();
    // The folder exists and holds no tool, so the absence can be seen. Behind the dangling link
    // nothing can be told, as a volume may just not be mounted; that row is therefore not broken.
    tree.folder("gone");
    tree.file("present/tool", "x");
    tree.symlink("dangling", tree / "unmounted/volume");
    tree.app("Applications", "Helper", "com.example.helper");
    tree.plist("Applications/Helper.app/Contents/Info.plist", {{"CFBundleIdentifier", "com.example.helper"}});
    // Declares its privileged helper tool.
    tree.file("Applications/Helper.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SMPrivilegedExecutables</key><dict>"
              "<key>com.example.helpertool</key><string>x</string></dict></dict></plist>");

    struct Case {
        std::string name;
        std::string content;
        bool broken;
    };
    // BundleProgram outweighs a missing Program, an empty Program gives way to ProgramArguments,
    // and without either an existing WorkingDirectory is enough. A relative program is not
    // reported. The helper row is spared because Helper.app declares a tool of that file name. The
    // binary row can be read but names no program, which is why it is broken.
    const std::vector<Case> cases{
        {"missing", launchPlist("<key>Program</key><string>" + missing + "</string>"), true},
        {"present",
         launchPlist("<key>Program</key><string>" + (tree / "present/tool").string() + "</string>"), false},
        {"bundle",
         launchPlist("<key>BundleProgram</key><string>a</string><key>Program</key><string>" + missing +
                     "</string>"),
         false},
        {"noprogram", launchPlist(""), true},
        {"workdir",
         launchPlist("<key>WorkingDirectory</key><string>" + (tree / "present").string() + "</string>"),
         false},
        {"workdirgone", launchPlist("<key>WorkingDirectory</key><string>" + missing + "</string>"), true},
        {"arguments",
         launchPlist("<key>Program</key><string></string><key>ProgramArguments</key><array><string>" +
                     missing + "</string></array>"),
         true},
        {"relative", launchPlist("<key>Program</key><string>bin/tool</string>"), false},
        {"tilde", launchPlist("<key>Program</key><string>~/gone/tool</string>"), true},
        {"throughlink",
         launchPlist("<key>Program</key><string>" + (tree / "dangling/tool").string() + "</string>"), false},
        {"helper",
         launchPlist("<key>Program</key><string>" + (tree / "gone/com.example.helpertool").string() +
                     "</string>"),
         false},
        {"corrupt", "<?xml version=\"1.0\"?><plist><dict><key>Program", true},
        {"zero", "", true},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", true},
        {"openstep", "{ Label = x; Program = \"" + missing + "\"; }", true},
        {"openstepfine",
         "{ Label = x; ProgramArguments = ( \"" + (tree / "present/tool").string() + "\", -v ); }", false},
        {"binary", binaryPlist(), true},
        // Written in UTF-16 by the Mac's tools: read, not broken.
        {"utf16le",
         testing::utf16(
             launchPlist("<key>Program</key><string>" + (tree / "present/tool").string() + "</string>"),
             false),
         false},
        {"utf16be",
         testing::utf16(
             launchPlist("<key>Program</key><string>" + (tree / "present/tool").string() + "</string>"),
             true),
         false},
        {"openstep16",
         testing::utf16("// by hand\n{ Label = x; Program = \"" + (tree / "present/tool").string() + "\"; }",
                        true),
         false},
        {"utf16missing",
         testing::utf16(launchPlist("<key>Program</key><string>" + missing + "</string>"), false), true},
        // Nested deeper than any parser's stack: unreadable, not a crash.
        {"deep", testing::nestedBinaryArrays(100000), true},
    };
    for (const Case& c : cases)
        tree.file("home/Library/LaunchAgents/" + c.name + ".plist", c.content);
    tree.sizedFile("home/Library/LaunchAgents/oversized.plist", 1000001);
    // Leads to zero.plist, which is reported under its own name; the link must not be.
    tree.symlink("home/Library/LaunchAgents/link.plist", tree / ("home/Library/LaunchAgents/zero.plist"));
    // Opening a fifo for reading normally waits for a writer, so a finder that simply opened each
    // entry would hang here.
    ASSERT_EQ(::mkfifo((tree / "home/Library/LaunchAgents/fifo.plist").c_str(), 0600), 0);

    const BrokenLaunchItemsFinder finder{tree / "home", {tree / "Applications"}};
    std::set<std::string> expected;
    for (const Case& c : cases)
        if (c.broken) expected.insert(c.name + ".plist");
    // The "tilde" program lies in the home folder, where nothing of that name exists.
    EXPECT_EQ(names(finder.brokenPlists()), expected);
    const auto category = finder.scan();
    EXPECT_TRUE(category.selectedByDefault());
    // The names above were compared as a set, so this count would also reveal an item offered
    // twice.
    EXPECT_EQ(category.items.size(), expected.size());

    // Repaired since the scan: the re-check refuses it.
    const fs::path repaired = tree / "home/Library/LaunchAgents/noprogram.plist";
    EXPECT_TRUE(finder.offeredNow()(repaired));
    // Same path, new content: /bin/sh exists, so the answer must come from the file as it is now
    // and not from the scan.
    tree.file("home/Library/LaunchAgents/noprogram.plist",
              launchPlist("<key>Program</key><string>/bin/sh</string>"));
    EXPECT_FALSE(finder.offeredNow()(repaired));
}

TEST(BrokenItemsFindersTests, LockedFolderHidesAMissingProgramFromItsUser) {
    KESTRANE_REQUIRE_ROOT();
    MacTree tree;
    // The inner folder exists without a tool in it. Mode 0755 on the root lets another user get as
    // far as locked, and 0700 stops them there with an access error instead of a plain "not
    // found".
    tree.folder("locked/inner");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod((tree / "locked").c_str(), 0700);
    const std::string path = (tree / "locked/inner/tool").string();
    // Root may search every folder; nobody may not, so the program's absence is not trusted.
    EXPECT_TRUE(BrokenLaunchItemsFinder::isVisiblyMissing(path));
    EXPECT_EQ(testing::runAsNobody([&] { return BrokenLaunchItemsFinder::isVisiblyMissing(path) ? 1 : 0; }),
              0);
}

TEST(BrokenItemsFindersTests, PreferenceFilesAsATable) {
    MacTree tree;
    struct Case {
        std::string name;
        std::string content;
        bool broken;
    };
    // The last six rows are as empty as com.example.zero.plist and still not reported: Apple's
    // names in either case, .GlobalPreferences, loginwindow and the file in ByHost are left alone.
    // A file with nothing but comments is fine, unlike an empty one. The utf16cut row keeps 41
    // bytes, an odd number, so its last UTF-16 unit is cut in half.
    const std::vector<Case> cases{
        {"com.example.xml.plist", launchPlist(""), false},
        {"com.example.binary.plist", binaryPlist(), false},
        {"com.example.openstep.plist", "// written by hand\n{ a = (1, 2); b = <0fa1 b2>; c = \"q\\\"\"; }",
         false},
        {"com.example.strings.plist", "\"key\" = \"value\";\nother = 1;", false},
        {"com.example.corrupt.plist", "bplist00\x01\x02garbage", true},
        {"com.example.truncated.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key>", true},
        {"com.example.unclosed.plist", "{ a = b; /* never closed", true},
        {"com.example.zero.plist", "", true},
        {"com.example.utf16le.plist", testing::utf16(launchPlist(""), false), false},
        {"com.example.utf16be.plist", testing::utf16(launchPlist(""), true), false},
        {"com.example.openstep16le.plist", testing::utf16("{ a = (1, 2); b = \"Käse\"; }", false), false},
        {"com.example.strings16be.plist", testing::utf16("/* strings */\n\"key\" = \"🧀\";\n", true),
         false},
        {"com.example.comments16le.plist", testing::utf16("/* nothing yet */\n// nor here\n", false), false},
        {"com.example.comments16be.plist", testing::utf16("/* nothing yet */\n", true), false},
        {"com.example.comments.plist", "// nothing yet\n", false},
        {"com.example.utf16cut.plist", testing::utf16(launchPlist(""), true).substr(0, 41), true},
        {"com.apple.finder.plist", "", false},
        {"Com.Apple.Something.plist", "", false},
        {"group.com.apple.notes.plist", "", false},
        {".GlobalPreferences.plist", "", false},
        {"loginwindow.plist", "", false},
        {"ByHost/com.example.host.plist", "", false},
    };
    for (const Case& c : cases)
        tree.file("Library/Preferences/" + c.name, c.content);
    tree.symlink("Library/Preferences/com.example.link.plist",
                 tree / "Library/Preferences/com.example.zero.plist");
    ASSERT_EQ(::mkfifo((tree / "Library/Preferences/com.example.fifo.plist").c_str(), 0600), 0);
    // One byte over 16 MiB. Like the link and the fifo it is absent from the expected names, so
    // its size must not make it count as broken.
    tree.sizedFile("Library/Preferences/com.example.huge.plist", 16 * 1024 * 1024 + 1);

    std::set<std::string> expected;
    for (const Case& c : cases)
        if (c.broken) expected.insert(c.name);
    const BrokenPreferencesFinder finder{tree.root()};
    EXPECT_EQ(names(finder.brokenFiles()), expected);
    // Unlike broken launch items, broken preference files are offered without being selected
    // beforehand.
    EXPECT_FALSE(finder.scan().selectedByDefault());
}

TEST(BrokenItemsFindersTests, OpenStepValues) {
    const auto document =
        PropertyListFile::parse("{ name = \"K\\u00e4se\"; list = ( a, \"b c\", ); nested = { x = y; }; }");
    ASSERT_TRUE(document);
    const auto root = document->root();
    EXPECT_EQ(root["name"]->string(), "Käse");
    EXPECT_EQ(root["list"]->elements().size(), 2u);
    EXPECT_EQ((*root["nested"])["x"]->string(), "y");
    // Nothing but opening brackets, 100000 deep: the parser must give up rather than run out of
    // stack. In the document after it, the missing semicolon behind b is enough for a refusal.
    EXPECT_FALSE(PropertyListFile::parse(std::string(100000, '(')));
    EXPECT_FALSE(PropertyListFile::parse("{ a = b }"));
}

} // namespace
} // namespace kestrane

/*
 * Covers how the labels belonging to the system are collected and how they lead to a refusal.
 * read() walks small folder trees under a temporary root and gathers file names and Label values
 * in lower case. Whatever it cannot read turns the whole result into an incomplete one that names
 * the path and carries no labels. The refusal tests then hold labels against a complete and an
 * incomplete list and check which reason wins when several apply. One test needs root and a child
 * process, because root itself can read everything.
 */
#include "engine/startup/ProtectedLabels.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/PropertyListBytesFixture.h"
#include "tests/fixtures/Unprivileged.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;
using testing::runAsNobody;

// Both paths are relative on purpose: in std::filesystem an absolute right-hand side replaces the
// left one, and the test would leave its temporary tree.
const std::string daemons = "System/Library/LaunchDaemons";
const std::string systemAgents = "System/Library/LaunchAgents";

// A binary property list whose "Label" is `label`.
void binaryPlist(const fs::path& file, const std::string& label) {
    plist_t root = plist_new_dict();
    // The dictionary takes ownership of the new string node, so freeing the root later frees both.
    plist_dict_set_item(root, "Label", plist_new_string(label.c_str()));
    char* data = nullptr;
    uint32_t length = 0;
    // The library allocates this buffer separately from the tree. The root can thus be freed right
    // away, while the buffer has to live until it is written and then be freed on its own.
    plist_to_bin(root, &data, &length);
    plist_free(root);
    fs::create_directories(file.parent_path());
    // Written with its length, since binary property lists may contain zero bytes.
    std::ofstream(file, std::ios::binary).write(data, length);
    std::free(data);
}

std::string unreadable(const fs::path& path) {
    return path.string() + " ließ sich nicht lesen";
}

TEST(ProtectedLabelsTest, CollectsFileNamesAndLabelsInLowerCase) {
    MacTree tree;
    tree.plist(daemons + "/com.example.Foo.plist", {{"Label", "com.example.Bar"}});
    binaryPlist(tree / systemAgents / "org.Example.binary.plist", "ORG.example.BinaryLabel");
    // A property list without a Label, or with a Label that is no string as in the next one, still
    // counts by its file name and does not make the list incomplete.
    tree.plist(systemAgents + "/NoLabel.plist", {{"Program", "/bin/true"}});
    tree.file(systemAgents + "/NumberLabel.plist",
              "<?xml version=\"1.0\"?><plist "
              "version=\"1.0\"><dict><key>Label</key><integer>3</integer></dict></plist>");
    // Optional folders count too; hidden entries are passed over whatever they are.
    tree.plist("System/Cryptexes/OS/System/Library/LaunchAgents/cryptex.job.plist",
               {{"Label", "Cryptex.Job"}});
    tree.file(daemons + "/.hidden.plist", "not a property list");
    // Written by the Mac's tools in UTF-16.
    tree.file(daemons + "/Wide.plist",
              testing::utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>Label</key><string>Wide.Label</string></dict></plist>",
                             true));
    // A visible folder in this place would make the list incomplete; the leading dot is what lets
    // it pass.
    tree.folder(systemAgents + "/.hiddenFolder");

    const auto labels = ProtectedLabels::read(tree.root());
    ASSERT_TRUE(labels.isComplete()) << *labels.incompleteDetail();
    // Nine entries from six visible files: "cryptex.job" is both a file name and, in lower case,
    // that file's label, so it appears once, and the two files without a usable label give one
    // entry each.
    EXPECT_EQ(labels.labels(),
              (std::unordered_set<std::string>{"com.example.foo", "com.example.bar", "org.example.binary",
                                               "org.example.binarylabel", "nolabel", "numberlabel",
                                               "cryptex.job", "wide", "wide.label"}));
}

TEST(ProtectedLabelsTest, MissingFoldersMatterOnlyAtTheRunningSystemsRoot) {
    MacTree empty;
    // With no second argument a temporary root is not taken for the running system, so missing
    // folders are no failure and an empty tree gives a complete, empty list.
    const auto underOtherRoot = ProtectedLabels::read(empty.root());
    EXPECT_TRUE(underOtherRoot.isComplete());
    EXPECT_TRUE(underOtherRoot.labels().empty());

    // As the running system's root: optional folders may be missing, required ones may not.
    MacTree tree;
    tree.plist(daemons + "/a.plist", {{"Label", "a"}});
    // Passing true treats the tree as the running system's root, which lets the stricter rule be
    // tested without touching the real one.
    EXPECT_EQ(ProtectedLabels::read(tree.root(), true),
              ProtectedLabels::incomplete(unreadable(tree / systemAgents)));
    tree.plist(systemAgents + "/b.plist", {{"Label", "b"}});
    EXPECT_EQ(ProtectedLabels::read(tree.root(), true), ProtectedLabels::complete({"a", "b"}));
    // Both required folders are missing here, and the daemons' folder is the one named, so it is
    // checked first.
    EXPECT_EQ(ProtectedLabels::read(empty.root(), true),
              ProtectedLabels::incomplete(unreadable(empty / daemons)));
}

TEST(ProtectedLabelsTest, TheLiveRootOfThisMachineHasNoLaunchdFolders) {
    if (fs::exists("/System/Library/LaunchDaemons")) GTEST_SKIP() << "a system with launchd folders";
    // No second argument is given: the path "/" alone is enough to apply the strict rule.
    EXPECT_EQ(ProtectedLabels::read("/"),
              ProtectedLabels::incomplete("/System/Library/LaunchDaemons ließ sich nicht lesen"));
}

TEST(ProtectedLabelsTest, AnythingThatCannotBeReadMakesTheListIncomplete) {
    struct Case {
        const char* name;
        // Each function plants one obstacle and returns the path the message has to name.
        std::function<fs::path(MacTree&)> plant; // returns the path that must be named
    };
    const std::vector<Case> cases{
        {"a folder in a required folder", [](MacTree& t) { return t.folder(daemons + "/sub.plist"); }},
        {"a text file in an optional folder",
         [](MacTree& t) { return t.file("Library/Apple/System/Library/LaunchAgents/notes.txt", "hello"); }},
        {"an empty file", [](MacTree& t) { return t.file(systemAgents + "/empty.plist", ""); }},
        {"a list at the top",
         [](MacTree& t) {
             return t.file(
                 systemAgents + "/list.plist",
                 "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
         }},
        {"a dangling link",
         [](MacTree& t) { return t.symlink(systemAgents + "/gone.plist", t / "nowhere"); }},
        {"a pipe that would block a reader",
         [](MacTree& t) {
             // The parent folder must exist first, because mkfifo does not create it.
             t.folder(systemAgents);
             const fs::path fifo = t / systemAgents / "pipe.plist";
             // EXPECT is needed here: ASSERT leaves with a plain return, which does not compile in
             // a function that returns a path.
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
             return fifo;
         }},
        {"a required folder that is a file", [](MacTree& t) { return t.file(systemAgents, "x"); }},
        {"binary arrays nested 100,000 deep",
         [](MacTree& t) {
             // A parser that goes down one call per level could exhaust its stack at this depth,
             // so the file has to be turned away as unreadable instead.
             return t.file(systemAgents + "/deep.plist", testing::nestedBinaryArrays(100000));
         }},
        {"a link to an endless device",
         [](MacTree& t) { return t.symlink(systemAgents + "/zero.plist", "/dev/zero"); }},
        {"a sparse file of two gigabytes",
         [](MacTree& t) {
             const fs::path file = t.file(systemAgents + "/huge.plist", "");
             // Only the length is set, so the file takes next to no disk space where sparse files
             // are supported, yet a reader that loads it whole would need 2,147,483,648 bytes.
             fs::resize_file(file, 2ULL * 1024 * 1024 * 1024);
             return file;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacTree tree;
        // One good file is always present, so the empty label set checked at the end shows that
        // labels already found are dropped as well.
        tree.plist(daemons + "/ok.plist", {{"Label", "ok"}});
        const fs::path named = c.plant(tree);
        const auto labels = ProtectedLabels::read(tree.root());
        EXPECT_EQ(labels, ProtectedLabels::incomplete(unreadable(named)));
        EXPECT_TRUE(labels.labels().empty());
    }
}

// Root reads everything, so unreadable folders and files are tested as nobody, in a child that
// refuses to run if it is still root.
TEST(ProtectedLabelsTest, UnreadableFoldersAndFilesForAnotherUserAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    struct Case {
        const char* name;
        std::string relative; // made unreadable
        bool isFolder;
    };
    const std::vector<Case> cases{
        {"required folder", daemons, true},
        {"optional folder", "System/Library/LaunchAngels", true},
        {"file", systemAgents + "/secret.plist", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacTree tree;
        tree.plist(daemons + "/a.plist", {{"Label", "a"}});
        tree.plist(systemAgents + "/secret.plist", {{"Label", "secret"}});
        tree.folder("System/Library/LaunchAngels");
        // Leaves access to the owner alone, with 0700 for folders and 0600 for files. The owner is
        // root here, so the child running as nobody is locked out.
        fs::permissions(tree / c.relative,
                        c.isFolder ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        const std::string expected = unreadable(tree / c.relative);

        // The child has its own memory, so its answer cannot come back through a captured
        // variable; the exit status carries only success or failure.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const auto status = runAsNobody([&] {
            const auto labels = ProtectedLabels::read(tree.root());
            // Sends a word even when nothing was missed, so that a wrongly complete list shows up
            // as a readable difference.
            const std::string answer = labels.incompleteDetail().value_or("complete");
            const bool sent =
                ::write(pipeEnds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
            // 11 marks an answer that could not be sent in full, which keeps this apart from a
            // wrong answer.
            return sent ? 0 : 11;
        });
        ::close(pipeEnds[1]);
        // The parent's copy of the write end is closed by now. While it stayed open, the loop
        // below would never see the end of the data.
        std::string answer;
        char buffer[512];
        for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, count);
        ::close(pipeEnds[0]);
        // Checked only after both ends are closed, so a failed assertion leaves no descriptors
        // open. An empty status has to be ruled out before it is dereferenced.
        ASSERT_TRUE(status);
        ASSERT_EQ(*status, 0);
        EXPECT_EQ(answer, expected);
    }
}

TEST(ProtectedLabelsTest, RefusalsInTheirOrder) {
    LaunchItem item;
    item.url = "/Library/LaunchAgents/x.plist";
    const auto complete = ProtectedLabels::complete({"com.vendor.system-job"});
    const auto incomplete = ProtectedLabels::incomplete("/System/Library/LaunchAgents ließ sich nicht lesen");

    struct Case {
        const char* name;
        std::string label;
        std::optional<std::string> readError;
        // A reference, so the two lists above must outlive the table.
        const ProtectedLabels& labels;
        std::optional<LaunchctlRefusal> refusal;
    };
    // The rows fix the order of the checks: read error, then addressability, then an incomplete
    // list, then membership. For "com.apple.x" with a read error and an incomplete list all of the
    // first three apply, and the read error is reported; without it the label is refused as not
    // addressable. Membership is tested without regard to case.
    const std::vector<Case> cases{
        {"unreadable wins over everything", "com.apple.x", "Nicht lesbar: keine gültige Property-List",
         incomplete, LaunchctlRefusal::unreadable("Nicht lesbar: keine gültige Property-List")},
        {"not addressable before incomplete", "com.apple.x", std::nullopt, incomplete,
         LaunchctlRefusal::notAddressable()},
        {"incomplete blocks every addressable label", "com.example.a", std::nullopt, incomplete,
         LaunchctlRefusal::incomplete("/System/Library/LaunchAgents ließ sich nicht lesen")},
        {"protected in another case", "COM.Vendor.System-Job", std::nullopt, complete,
         LaunchctlRefusal::macOS()},
        {"apple label refused before the list", "com.apple.finder", std::nullopt, complete,
         LaunchctlRefusal::notAddressable()},
        {"an ordinary label passes", "com.example.a", std::nullopt, complete, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item.label = c.label;
        item.readError = c.readError;
        EXPECT_EQ(c.labels.refusal(item), c.refusal);
        EXPECT_EQ(c.labels.passes(item), !c.refusal);
        // The overload that takes a bare label cannot know about a read error, so rows that have
        // one are left out.
        if (!c.readError) {
            EXPECT_EQ(c.labels.refusal(c.label), c.refusal);
        }
    }
}

TEST(ProtectedLabelsTest, RefusalMessages) {
    // The read error becomes the message unchanged, while an incomplete list wraps its detail in a
    // longer sentence.
    EXPECT_EQ(LaunchctlRefusal::unreadable("Nicht lesbar: x").message(), "Nicht lesbar: x");
    EXPECT_EQ(LaunchctlRefusal::incomplete("/S ließ sich nicht lesen").message(),
              "Die Dienste von macOS ließen sich nicht vollständig lesen (/S ließ sich nicht lesen); "
              "Kestrane übergibt "
              "deshalb kein Label an launchctl.");
    EXPECT_EQ(LaunchctlRefusal::notAddressable().message(),
              "Dieses Label übergibt Kestrane nicht an launchctl.");
    EXPECT_EQ(LaunchctlRefusal::macOS().message(),
              "Dieses Label gehört zu einem Dienst von macOS. Kestrane übergibt es nie an launchctl.");
    EXPECT_TRUE(LaunchctlRefusal::incomplete("x").isIncomplete());
    EXPECT_FALSE(LaunchctlRefusal::macOS().isIncomplete());
}

} // namespace
} // namespace kestrane

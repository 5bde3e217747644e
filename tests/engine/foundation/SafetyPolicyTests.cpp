/*
 * Builds real folder trees on disk and checks which paths in them a SafetyPolicy lets go. The
 * fixture holds three trees that each test fills first. policy() then builds a policy over them,
 * and expectCases runs a table of paths through it, once path by path and once with a shared memo
 * of folders. Separate tests cover links, owners, names that are not UTF-8 and entries that must
 * be chosen by hand. The last two check the catalog's totals and the static helpers without
 * touching the disk. In the ownership test the order of steps counts, because each chown changes
 * the answer to the next question.
 */
#include "engine/foundation/HomeFolderCatalog.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/uninstaller/LeftoverFinder.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/Unprivileged.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kestrane::HomeFolderCatalog;
using kestrane::SafetyPolicy;
using kestrane::testing::MacTree;

namespace {

// Given to chown in the root-only test, so that a folder belongs to someone other than the running
// user.
constexpr uid_t otherUser = 65534; // nobody
// Upper case with hyphens on purpose: the helper test at the end also tries the same digits in
// lower case, which pass, and without hyphens, which do not.
constexpr const char* runID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// A fixture home, an app folder outside it, one per-user folder and the AI tool's folder.
class SafetyPolicyTest : public ::testing::Test {
protected:
    // Both folders exist before a test body runs, so tests can add entries to them straight away,
    // and a refusal is not due to the folder itself being absent.
    SafetyPolicyTest() {
        other.folder("user");
        other.folder("claude");
    }

    // Every call builds a new policy over the same trees. The ownership test relies on this: after
    // each chown it asks a policy that was made after the change. The arguments are the home, the
    // two app folders, the AI tool's folder and the list of per-user folders.
    SafetyPolicy policy() const {
        return SafetyPolicy(home.root(), std::vector<fs::path>{home / "Applications", apps.root()},
                            other / "claude", {other / "user"});
    }

    // Three trees rather than one, so that rules for the home, for app folders and for the folders
    // outside both can be told apart by where a path lies.
    MacTree home{MacTree::Kind::home};
    MacTree apps;
    MacTree other;
};

// The path goes to the policy exactly as written, so a case may hold links, "..", a relative path
// or a place that does not exist.
struct PolicyCase {
    fs::path path;
    bool allowed;
};

// Each case judged on its own, and all of them in a row over one memo of their folders.
void expectCases(const SafetyPolicy& policy, const std::vector<PolicyCase>& cases) {
    // Lives for the whole list, so later cases meet whatever earlier ones left in it. If only the
    // second expectation of a case fails, the memo changed the answer and the order of the cases
    // matters. The trees must be complete before this point, since a folder changed between cases
    // could be judged from an old entry.
    SafetyPolicy::Folders folders;
    for (const auto& c : cases) {
        EXPECT_EQ(policy.canRemove(c.path), c.allowed)
            << (c.allowed ? "should go: " : "must stay: ") << c.path;
        EXPECT_EQ(policy.canRemove(c.path, folders), c.allowed)
            << (c.allowed ? "should go in a row: " : "must stay in a row: ") << c.path;
    }
}

TEST_F(SafetyPolicyTest, DecidesEachKindOfPlace) {
    // The tree needs a case-sensitive file system: .vscode and .VSCode are meant to be two
    // folders, and only the first may go.
    for (const char* rel : {".vscode",
                            ".VSCode",
                            ".ganttproject",
                            ".config/foo",
                            ".local/share/foo",
                            ".local/state/foo",
                            ".cache/foo",
                            ".ssh",
                            ".gnupg",
                            ".local/share/keyrings",
                            ".local/share/Trash/files",
                            ".local/share/Kestrane",
                            "Library/Caches/com.example.app",
                            "Library/ExampleVendor",
                            "Library/Mail/V10",
                            "Library/Mailbox",
                            "Library/.hidden",
                            "Library/com.apple.something",
                            "Pictures/Photos Library.photoslibrary/database",
                            "Pictures/Old.PhotosLibrary",
                            "Music/Music.musiclibrary",
                            "Applications/Notes"})
        home.folder(rel);
    // These files sit inside protected folders, and the table asks about the files themselves, to
    // show that protection reaches below the folder's own name.
    home.file(".ssh/id_ed25519", "key");
    home.file(".local/share/keyrings/login.keyring");
    home.file(".local/share/Kestrane/history.json", "{}");
    home.app("Applications", "Example", "com.example.app");
    // The same name and identifier at several depths, so only the place can make the difference.
    // Up to two folders below the app folder is accepted, as in A/B/Example.app; three, as in
    // A/B/C/Example.app, is too deep, and an app inside Host.app stays with its host.
    apps.app("", "Example", "com.example.app");
    apps.app("Utilities", "Example", "com.example.app");
    apps.app("A/B", "Example", "com.example.app");
    apps.app("A/B/C", "Example", "com.example.app");
    apps.app("Host.app/Contents", "Example", "com.example.app");
    // Each of these carries just one Apple trait: the first has the name Safari with a foreign
    // identifier, the second Apple's identifier under another name. Both must stay, so either
    // trait is enough by itself.
    apps.app("", "Safari", "com.example.notsafari");
    apps.app("", "Browser", "com.apple.Safari");
    // Suite has no .app ending but does have an Info.plist with an identifier. Inner.app is
    // therefore expected to stay, although Utilities/Example.app at the same depth may go.
    apps.plist("Suite/Contents/Info.plist", {{"CFBundleIdentifier", "com.example.suite"}});
    apps.app("Suite", "Inner", "com.example.inner");
    other.file("user/download.dmg");
    // Gives a folder with content: user/deep may go as a direct entry, while user/deep/entry lies
    // one level too low.
    other.file("user/deep/entry");
    other.folder("user/Kept.photoslibrary");
    // A direct entry like the download, yet it must stay because it leads out of the folder.
    other.symlink("user/escape", "/etc");
    // The std::string is needed because two character pointers cannot be joined with +. Only the
    // run folder itself may go, neither the project folder above it nor the folder inside it.
    other.folder(std::string("claude/-work-project/") + runID + "/inside");
    other.folder("claude/-work-project/not-a-run");

    // These take a C string, which is why the cases with a composed name call c_str(); the
    // temporary string lives until the whole table has been built, and the path has copied it by
    // then.
    const auto h = [&](const char* rel) { return home / rel; };
    const auto a = [&](const char* rel) { return apps / rel; };
    const auto o = [&](const char* rel) { return other / rel; };
    // Some of these paths were never created, such as not-yet-there and login.keychain-db, so a
    // verdict may not depend on the item being present. Library/Mailbox beside Library/Mail shows
    // that names are compared whole and not by their first letters.
    expectCases(policy(), {
                              // top-level home entries
                              {home.root(), false},
                              {h("Documents"), false},
                              {h(".vscode"), true},
                              {h(".VSCode"), false},
                              {h(".ganttproject"), false},
                              // the XDG base folders stay, their entries do not
                              {h(".config"), false},
                              {h(".cache"), false},
                              {h(".local"), false},
                              {h(".local/share"), false},
                              {h(".local/state"), false},
                              {h(".config/foo"), true},
                              {h(".local/share/foo"), true},
                              {h(".local/state/foo"), true},
                              {h(".cache/foo"), true},
                              // keys, the Trash and the suite's own records
                              {h(".ssh/id_ed25519"), false},
                              {h(".gnupg"), false},
                              {h(".local/share/keyrings/login.keyring"), false},
                              {h(".local/share/Trash/files"), false},
                              {h(".local/share/Kestrane/history.json"), false},
                              // Library
                              {h("Library/Caches"), false},
                              {h("Library/com.apple.something"), false},
                              {h("Library/.hidden"), false},
                              {h("Library/Caches/com.example.app"), true},
                              {h("Library/Caches/com.example.app/not-yet-there"), true},
                              {h("Library/ExampleVendor"), true},
                              {h("Library/Mail"), false},
                              {h("Library/Mail/V10"), false},
                              {h("Library/Mailbox"), true},
                              {h("Library/Keychains/login.keychain-db"), false},
                              // photo and media libraries, whatever the case of the extension
                              {h("Pictures/Photos Library.photoslibrary"), false},
                              {h("Pictures/Photos Library.photoslibrary/database"), false},
                              {h("Pictures/Old.PhotosLibrary"), false},
                              {h("Music/Music.musiclibrary"), false},
                              // apps: the home's app folder follows the app rules, not the home rules
                              {h("Applications/Example.app"), true},
                              {h("Applications/Notes"), false},
                              {a("Example.app"), true},
                              {a("Utilities/Example.app"), true},
                              {a("A/B/Example.app"), true},
                              {a("A/B/C/Example.app"), false},
                              {a("Host.app/Contents/Example.app"), false},
                              {a("Suite/Inner.app"), false},
                              {a("Safari.app"), false},
                              {a("Browser.app"), false},
                              {a("Example.app/Contents"), false},
                              // per-user folders: direct entries of a real folder of the user
                              {o("user/download.dmg"), true},
                              {o("user/deep"), true},
                              {o("user/deep/entry"), false},
                              {o("user/escape"), false},
                              {o("user/Kept.photoslibrary"), false},
                              {o("user"), false},
                              // the AI tool's run folders
                              {o((std::string("claude/-work-project/") + runID).c_str()), true},
                              {o((std::string("claude/-work-project/") + runID + "/inside").c_str()), false},
                              {o("claude/-work-project/not-a-run"), false},
                              {o("claude/-work-project"), false},
                              // everything else
                              {"/etc/hosts", false},
                              {"/", false},
                              {"relative/Library/Caches/x", false},
                          });
}

TEST_F(SafetyPolicyTest, LinksCannotLeadOutOfOrIntoProtectedPlaces) {
    // The mail data lies in Documents and is reached through Library/Mail. Asked for by its own
    // path it may go, asked for through Library/Mail it must stay, so judging the resolved path
    // alone would not be enough.
    home.folder("Documents/MailStore/V10");
    home.symlink("Library/Mail", home / "Documents/MailStore");
    home.file(".ssh/id_ed25519", "key");
    // The opposite direction: the path as written looks like an ordinary cache, and only following
    // the link shows that it ends in .ssh.
    home.symlink("Library/Caches/keys", home / ".ssh");
    home.symlink("Library/Caches/outside", "/etc");
    // A real folder among the links, so that the table also has paths that may go and a policy
    // that refused everything would fail.
    home.folder("Library/Caches/com.example.app");

    // The home named through a link: items named through it are judged in that form too.
    const fs::path linkedHome = other.symlink("home-link", home.root());
    // Neither an AI tool folder nor per-user folders are given, since the cases below touch only
    // the home.
    const SafetyPolicy throughLink(linkedHome, std::vector<fs::path>{apps.root()}, std::nullopt, {});

    const auto h = [&](const char* rel) { return home / rel; };
    // One policy knows the home by its real path, the other by the link, and both must give the
    // same verdict for paths written in either form.
    for (const auto& p : {policy(), throughLink}) {
        // For the ".." case, com.example.app/.. folds to Library/Caches and the second .. to
        // Library, which leaves Library/Mail/V10, a protected place.
        expectCases(p, {
                           // a linked Library/Mail keeps its data, though it resolves to Documents
                           {h("Library/Mail"), false},
                           {h("Library/Mail/V10"), false},
                           {linkedHome / "Library/Mail/V10", false},
                           {h("Documents/MailStore/V10"), true},
                           // a link into a protected subtree, also to a place not there yet
                           {h("Library/Caches/keys"), false},
                           {h("Library/Caches/keys/id_ed25519"), false},
                           {h("Library/Caches/keys/not-yet-there"), false},
                           {h("Library/Caches/com.example.app/not-yet/there"), true},
                           // a link out of the home
                           {h("Library/Caches/outside"), false},
                           {h("Library/Caches/outside/hosts"), false},
                           {h("Library/Caches/outside/not-yet-there"), false},
                           // ".." is folded before judging
                           {h("Library/Caches/com.example.app/../../Mail/V10"), false},
                           {linkedHome / "Library/Caches/com.example.app", true},
                       });
    }
}

TEST_F(SafetyPolicyTest, OwnershipOfHomeAndUserFoldersAsRoot) {
    // Must come before the first chown, which would fail for an ordinary user and end the test at
    // its ASSERT.
    KESTRANE_REQUIRE_ROOT(); // changing owners needs root
    home.folder("Library/Caches/theirs");
    ASSERT_EQ(::chown((home / "Library/Caches/theirs").c_str(), otherUser, otherUser), 0);
    other.file("user/download.dmg");
    apps.app("", "Example", "com.example.app");

    // Another user's item inside the home is the Trash move's business, as the app folders' are.
    EXPECT_TRUE(policy().canRemove(home / "Library/Caches/theirs"));
    // The per-user folder still belongs to the running user here, which makes this the baseline
    // for the refusal that follows.
    EXPECT_TRUE(policy().canRemove(other / "user/download.dmg"));

    // Only the folder changes hands; the download keeps its owner. The refusal that follows
    // therefore comes from the owner of the folder and not of the file.
    ASSERT_EQ(::chown((other / "user").c_str(), otherUser, otherUser), 0);
    EXPECT_FALSE(policy().canRemove(other / "user/download.dmg"));

    // A home of another user, the root or a missing home: nothing at all may go.
    ASSERT_EQ(::chown(home.root().c_str(), otherUser, otherUser), 0);
    // The same path was accepted above, so a refusal now can only come from the home's new owner.
    const fs::path cache = home / "Library/Caches/theirs";
    EXPECT_FALSE(policy().canRemove(cache));
    // The app lies outside the home in a folder whose owner did not change, and is refused all the
    // same: the check of the home comes before the app rules.
    EXPECT_FALSE(policy().canRemove(apps / "Example.app"));
    EXPECT_FALSE(policy().isRemovableApplication(apps / "Example.app"));
    // Gives the home back to the running user, uid 0. The cache may go again, which shows that
    // nothing else caused the refusals.
    ASSERT_EQ(::chown(home.root().c_str(), 0, 0), 0);
    EXPECT_TRUE(policy().canRemove(cache));

    const std::vector<fs::path> appFolders{apps.root()};
    EXPECT_FALSE(SafetyPolicy("/", appFolders, std::nullopt, {}).canRemove(cache));
    EXPECT_FALSE(SafetyPolicy("/", appFolders, std::nullopt, {}).canRemove(apps / "Example.app"));
    // The home is missing here, and the path asked about lies below it, where it would otherwise
    // count as a cache entry.
    EXPECT_FALSE(
        SafetyPolicy(home / "gone", appFolders, std::nullopt, {}).canRemove(home / "gone/Library/Caches/x"));
}

TEST_F(SafetyPolicyTest, RefusesNamesThatAreNotUtf8) {
    // The bytes FF and FE occur nowhere in valid UTF-8. Creating such names needs a file system
    // that accepts arbitrary bytes.
    const std::string bad = "bad\xff\xfe";
    // The child has a valid name under an invalid one, so the check has to cover every component
    // and not just the last.
    home.folder("Library/Caches/" + bad + "/child");
    home.symlink("Library/Caches/fine", home / ("Library/Caches/" + bad));
    other.file("user/" + bad);

    expectCases(policy(), {
                              {home / ("Library/Caches/" + bad), false},
                              {home / ("Library/Caches/" + bad + "/child"), false},
                              {home / "Library/Caches/fine", false}, // resolves to a name that is no UTF-8
                              {other / ("user/" + bad), false},
                          });
}

TEST_F(SafetyPolicyTest, ExperimentalEntriesOnlyThroughAllowing) {
    // All of these exist, so a refusal below is not due to a missing folder. The .dropbox path
    // handed over further down is not created.
    for (const char* rel :
         {".ganttproject", ".arduinoIDE", ".orbstack", ".unknown-tool", "Library/.ganttproject"})
        home.folder(rel);
    const SafetyPolicy plain = policy();
    // allowing() returns a new policy and leaves the one it is called on as it was; the empty set
    // of plain confirms that below.
    const SafetyPolicy chosen =
        plain.allowing({home / ".ganttproject", home / ".arduinoIDE", home / ".orbstack",
                        home / ".unknown-tool", home / "Library/.ganttproject", other / ".dropbox"});

    // Six paths go in and three names remain, in lower case, so .arduinoIDE becomes .arduinoide.
    // Dropped are .unknown-tool, the entry below Library, which is no direct entry of the home,
    // and .dropbox, which lies in another tree.
    EXPECT_EQ(chosen.chosenHomeEntries(),
              (std::set<std::string>{".arduinoide", ".ganttproject", ".orbstack"}));
    EXPECT_TRUE(plain.chosenHomeEntries().empty());
    for (const char* rel : {".ganttproject", ".arduinoIDE", ".orbstack"}) {
        EXPECT_FALSE(plain.canRemove(home / rel)) << rel;
        // .arduinoIDE passes although the set holds it in lower case, so the lookup has to fold
        // the case of the name on disk too.
        EXPECT_TRUE(chosen.canRemove(home / rel)) << rel;
    }
    EXPECT_FALSE(chosen.canRemove(home / ".unknown-tool"));
    EXPECT_FALSE(chosen.canRemove(home / ".dropbox")); // offered, but not as an entry of this home
}

TEST(SafetyPolicyTables, CatalogAndDerivedEntries) {
    const auto& paths = HomeFolderCatalog::paths();
    // Counts paths rather than identifiers, since one identifier can own several, five in the case
    // of com.madda.ghostex.host.
    std::size_t rows = 0;
    for (const auto& [identifier, list] : paths)
        rows += list.size();
    // Exact totals, so a row that is added or lost by accident shows up here. Whoever changes the
    // catalog on purpose has to change these numbers with it.
    EXPECT_EQ(paths.size(), 231u);
    EXPECT_EQ(rows, 268u);
    // Compared as vectors, so the order within a list counts as well as its content.
    EXPECT_EQ(paths.at("com.madda.ghostex.host"),
              (std::vector<std::string>{".cache/ghostex", ".config/ghostex", ".ghostex",
                                        ".local/share/ghostex", ".local/state/ghostex"}));
    EXPECT_EQ(paths.at("cc.arduino.ide2"), (std::vector<std::string>{".arduino15", ".arduinoIDE"}));
    EXPECT_EQ(paths.at("com.transgui"), (std::vector<std::string>{".config/Transmission Remote GUI"}));

    EXPECT_EQ(SafetyPolicy::experimentalHomeEntries().size(), 143u);
    // Without a choice by the user, .vscode is the one top-level home entry that may go; the
    // experimental ones need allowing().
    EXPECT_EQ(SafetyPolicy::removableHomeEntries(), (std::set<std::string>{".vscode"}));
    // The key is in lower case, so a bundle identifier has to be lowered before it is looked up.
    EXPECT_EQ(kestrane::LeftoverFinder::knownUserData().at("com.apple.dt.xcode"),
              (std::vector<std::string>{"Library/Developer/CoreSimulator", "Library/Developer/Xcode"}));
    EXPECT_EQ(SafetyPolicy::standardLibraryFolders().size(), 110u);
    EXPECT_EQ(SafetyPolicy::protectedPackageExtensions().size(), 9u);
}

TEST(SafetyPolicyHelpers, RelativeComponentsAndRunFolders) {
    using V = std::vector<std::string>;
    // Strips the base from the front and returns the rest, or nothing if the base does not match.
    EXPECT_EQ(SafetyPolicy::relativeComponents({"a", "b", "c"}, {"a"}), (V{"b", "c"}));
    EXPECT_FALSE(SafetyPolicy::relativeComponents({"a", "b"}, {"a", "b"})); // never below itself
    // "bc" begins with "b" but is another component; comparing joined text would wrongly accept
    // it.
    EXPECT_FALSE(SafetyPolicy::relativeComponents({"a", "bc"}, {"a", "b"}));
    // Takes the project folder and the run folder below it: the first must begin with a hyphen,
    // the second must be a hyphenated UUID in either case. The next two lines each break one of
    // these conditions.
    EXPECT_TRUE(SafetyPolicy::isClaudeSessionFolder({"-p", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}));
    EXPECT_FALSE(SafetyPolicy::isClaudeSessionFolder({"p", runID}));
    EXPECT_FALSE(SafetyPolicy::isClaudeSessionFolder({"-p", "E621E1F8C36C495A93FC0C247A3E6E5F"}));
    EXPECT_TRUE(SafetyPolicy::isStandardLibraryEntry("Application Support"));
    EXPECT_TRUE(SafetyPolicy::isStandardLibraryEntry(""));
    EXPECT_FALSE(SafetyPolicy::isStandardLibraryEntry("ExampleVendor"));
}

} // namespace

/*
 * Checks the steps that go with a removal: taking out login items and Dock tiles, holding back
 * temporary files still in use, and wording the notes. The steps get the apps' original paths and
 * a CleanupResult to which they add what was done and what was left. For login items the caller
 * passes a list read before the removal, and the step reads again to see what is gone; for the
 * Dock, the places in the Trash noted in the result help to find tiles. Most tests put a scripted
 * extension system behind the context, while one runs the live one over autostart files in a
 * fixture home.
 */
#include "engine/cleanup/RemovalSideSteps.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/extensions/ExtensionSystem.h"
#include "engine/extensions/LiveExtensionSystem.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/DockTiles.h"
#include "engine/history/CleanupHistory.h"
#include "engine/startup/AutostartEntries.h"
#include "engine/storage/ICloudDrive.h"
#include "engine/storage/LiveICloudDrive.h"
#include "platform/Trash.h"
#include "tests/engine/cleanup/ScriptedExtensionSystem.h"
#include "tests/fixtures/DockPlist.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/FixtureProcess.h"
#include "tests/fixtures/MacTree.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using testing::ScriptedExtensionSystem;
using Paths = std::vector<fs::path>;

// The notes are compared in full, so a change to their wording in the engine has to be made here
// and in tileNotRemoved() too.
std::string notRemoved(const std::string& name) {
    return "Das Anmeldeobjekt von " + name + " wurde nicht entfernt.";
}
std::string tileNotRemoved(const std::string& name) {
    return "Das Symbol von " + name + " wurde nicht aus dem Dock entfernt.";
}

// A fixture home with apps in its Applications folder and a scripted extension system.
class SideSteps : public ::testing::Test {
protected:
    // Stays the first member: the app paths below are created through it, and members are
    // initialised in the order of their declaration.
    MacTree home{MacTree::Kind::home};
    fs::path mail = home.app("Applications", "Mail Client", "org.example.mail");
    fs::path editor = home.app("Applications", "Editor", "org.example.editor");
    fs::path viewer = home.app("Applications", "Viewer", "org.example.viewer");
    fs::path player = home.app("Applications", "Player", "org.example.player");
    // A path alone; no app is created there, so it can stand for a program that was already gone.
    fs::path missing = home / "Applications/Gone.app";
    std::shared_ptr<ScriptedExtensionSystem> system = std::make_shared<ScriptedExtensionSystem>();

    // Home and system root are the same tree, and history and iCloud lie in it too, so a test
    // stays inside its fixture. The extension system is a parameter because some tests bring their
    // own.
    ScanContext context(std::shared_ptr<ExtensionSystem> extensions) {
        ScanContext made = testing::fixtureContext({.home = home.root(), .systemRoot = home.root()});
        made.history = CleanupHistory::at(home / "history.json", Trash::homeTrash(home.root()));
        made.iCloud = std::make_shared<LiveICloudDrive>(home.root());
        made.extensionSystem = std::move(extensions);
        return made;
    }
    ScanContext context() { return context(system); }

    // Moves an app into the home's Trash the way a removal does and notes its place.
    fs::path trash(const fs::path& app, CleanupResult& result) {
        // Inside the fixture home, so rename() stays on one file system.
        const fs::path target = home / ".Trash-test" / app.filename();
        fs::create_directories(target.parent_path());
        fs::rename(app, target);
        // The key is the path before the move, which is how the steps look the app up. The file ID
        // stays empty.
        result.trashLocations[app] = TrashPlacement{target, std::nullopt};
        return target;
    }
};

TEST_F(SideSteps, LoginItemsAreRemovedOnlyWhereTheyWereListedAndAreGone) {
    // Four entries for different outcomes: Mail Client and Editor have a path and an ID, Viewer
    // has no ID to remove it by, and Gone has no path to match an app with. Player is in the
    // request but not in this list.
    const std::vector<LoginItem> before = {
        {mail.string(), "Mail Client", false, 1u},
        {editor.string(), "Editor", false, 2u},
        {viewer.string(), "Viewer", false, std::nullopt},
        {std::nullopt, "Gone", false, 4u}, // its program is missing: matches no app
    };
    // The list as read after the removals: Mail Client is gone, while Editor is still there
    // although its removal was asked for.
    system->loginItemReads = {std::vector<LoginItem>{before[1], before[2], before[3]}};

    CleanupResult result;
    RemovalSideSteps::removeLoginItems(context(), {mail, editor, viewer, player, missing}, before, {missing},
                                       result);

    // IDs 1 and 2 belong to matched apps. Viewer has no ID to send, and 4 is left alone because
    // its entry matches no app.
    EXPECT_EQ(system->removedLoginItemIDs, (std::vector<std::uint32_t>{1u, 2u}));
    // Success is judged by the second reading, not by the removal call: Editor was asked for as
    // well but is still listed.
    EXPECT_EQ(result.removedLoginItems, Paths{mail});
    EXPECT_EQ(result.notStopped,
              (std::vector<std::string>{
                  notRemoved("Editor"), notRemoved("Viewer"),
                  "Das Anmeldeobjekt von Gone wurde nicht entfernt, weil das Programm schon "
                  "fehlte. Steht es noch unter \"Erweiterungen\", kannst du es dort entfernen."}))
        << "Player had no login item: nothing to remove, so it is neither removed nor left in place";
}

TEST_F(SideSteps, LoginItemsThatCannotBeReadAreNeverGuessedAt) {
    CleanupResult unreadable;
    // Without a list from before the removal nobody can tell which app had a login item, so both
    // apps get a note, Player included.
    RemovalSideSteps::removeLoginItems(context(), {mail, player}, std::nullopt, {}, unreadable);
    EXPECT_EQ(unreadable.notStopped,
              (std::vector<std::string>{notRemoved("Mail Client"), notRemoved("Player")}));
    EXPECT_TRUE(unreadable.removedLoginItems.empty());
    // With nothing to compare, a second reading would be of no use and is not made.
    EXPECT_EQ(system->loginItemReadCount, 0);

    // The list read after removing cannot be read: the matched app is not reported as done.
    CleanupResult rereadFails;
    // The list from before is known this time, so Player is known to have no entry; only Mail
    // Client, whose removal cannot be confirmed, gets a note.
    system->loginItemReads = {std::nullopt};
    RemovalSideSteps::removeLoginItems(context(), {mail, player},
                                       std::vector<LoginItem>{{mail.string(), "Mail Client", false, 7u}}, {},
                                       rereadFails);
    EXPECT_EQ(rereadFails.notStopped, (std::vector<std::string>{notRemoved("Mail Client")}));
    EXPECT_TRUE(rereadFails.removedLoginItems.empty());

    // Nothing matched: nothing is removed, the list is not read again and nothing is reported.
    CleanupResult nothingListed;
    // The count is taken beforehand because the same scripted system has already been read in this
    // test.
    const int reads = system->loginItemReadCount;
    RemovalSideSteps::removeLoginItems(context(), {player},
                                       std::vector<LoginItem>{{editor.string(), "Editor", false, 2u}}, {},
                                       nothingListed);
    EXPECT_EQ(system->loginItemReadCount, reads);
    EXPECT_TRUE(nothingListed.removedLoginItems.empty());
    EXPECT_TRUE(nothingListed.notStopped.empty());
}

TEST_F(SideSteps, AutostartEntryOfAnUninstalledAppIsSwitchedOffInTheFixtureHome) {
    const AutostartEntries entries(home / ".config/autostart");
    // Exec is quoted because the app's path contains a space; unquoted, the program would end
    // after "Mail".
    home.file(".config/autostart/mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Mail Client\nExec=\"" + mail.string() +
                  "\" --hidden\n");
    home.file(".config/autostart/tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\n");
    ExtensionTools tools{.launchctl = "/bin/launchctl", .pluginkit = "/usr/bin/pluginkit"};
    // The closures hold their own copies of entries and work on the same folder, so the removal by
    // ID changes what the direct checks below see.
    tools.loginItems = [entries] { return entries.items(); };
    tools.removeLoginItemWithID = [entries](std::uint32_t id) { return entries.remove(id); };
    const auto live = std::make_shared<LiveExtensionSystem>(
        home.root(), tools, DisabledLoginItemsStore(home.root() / DisabledLoginItemsStore::fileName));
    const ScanContext withAutostart = context(live);

    const auto listed = live->loginItems(); // read before the apps move, as the routine does
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    CleanupResult result;
    // Player is moved as well but has no autostart file. The empty notStopped at the end shows
    // that it causes no note.
    trash(mail, result);
    trash(player, result);
    RemovalSideSteps::removeLoginItems(withAutostart, {mail, player}, listed, {}, result);

    // Left in place, hidden: the removal routine itself moves such a file to the Trash first.
    EXPECT_TRUE(fs::exists(home / ".config/autostart/mail.desktop"));
    // Two entries were listed before and one is left, although both files are still on disk: the
    // entry is switched off inside its file.
    ASSERT_EQ(entries.items()->size(), 1u);
    EXPECT_EQ((*entries.items())[0].name, "Tool");
    EXPECT_EQ(result.removedLoginItems, Paths{mail});
    EXPECT_TRUE(result.notStopped.empty());
}

// Covers the two ways a tile can point at a removed app: at its new place in the Trash, as for
// Mail Client, or at its old path, as for Editor, whose tile holds a plain path instead of a file
// URL.
TEST_F(SideSteps, DockTileFoundUnderItsTrashPlaceIsRemoved) {
    CleanupResult result;
    const fs::path mailInTrash = trash(mail, result);
    trash(editor, result);
    trash(player, result);
    system->dock = testing::dockBytes(testing::dockPlist(
        {testing::dockFileTile(testing::dockFileURL(mailInTrash)),
         testing::dockFileTile(testing::dockFileURL(viewer)), testing::dockFileTile(editor.string())},
        {}));

    RemovalSideSteps::removeDockTiles(context(), {mail, editor, player}, result);

    // One import takes out both tiles, so the Dock's preferences are not written once per app.
    ASSERT_EQ(system->imported.size(), 1u);
    EXPECT_EQ(DockTiles::paths(*system->dock), std::vector<std::string>{CanonicalPath::of(viewer)});
    // Reported under the original paths, also for the tile that was found under its place in the
    // Trash.
    EXPECT_EQ(result.removedDockTiles, (Paths{mail, editor})) << "Player had no tile and is not reported";
    EXPECT_TRUE(result.notStopped.empty());
}

TEST_F(SideSteps, DockOutcomesPerApp) {
    struct Case {
        const char* name;
        std::optional<std::string> dockBefore; // nothing: the preferences cannot be read
        DockImport outcome;
        // False means that the stored tiles stay as they are, whatever outcome is claimed.
        bool importTakesEffect;
        bool rereadFails;
        Paths removed;
        std::vector<std::string> notStopped;
        std::size_t imports;
    };
    // The apps are not moved in this test, so Mail Client's tile is found under its original path.
    // Player has no tile in either list.
    const std::string tiles = testing::dockPlist({testing::dockFileTile(testing::dockFileURL(mail)),
                                                  testing::dockFileTile(testing::dockFileURL(viewer))},
                                                 {});
    const std::string noTiles = testing::dockPlist({testing::dockFileTile(testing::dockFileURL(viewer))}, {});
    const std::string written =
        "Das Dock wurde nicht neu gestartet; das Symbol von Mail Client verschwindet, sobald es neu startet.";
    // Two rules explain the notes. If the tiles could be read, only Mail Client, which has one, is
    // mentioned; if not, Player could have one too and both are. An import is made only when a
    // tile was found, hence 0 for the unreadable cases and for the list without matching tiles.
    const std::vector<Case> cases = {
        {"restarted", tiles, DockImport::restarted, true, false, {mail}, {}, 1},
        {"written, not restarted", tiles, DockImport::written, true, false, {}, {written}, 1},
        {"import failed", tiles, DockImport::failed, false, false, {}, {tileNotRemoved("Mail Client")}, 1},
        {"tile still there",
         tiles,
         DockImport::restarted,
         false,
         false,
         {},
         {tileNotRemoved("Mail Client")},
         1},
        {"second read fails",
         tiles,
         DockImport::restarted,
         true,
         true,
         {},
         {tileNotRemoved("Mail Client")},
         1},
        {"unreadable",
         std::nullopt,
         DockImport::restarted,
         true,
         false,
         {},
         {tileNotRemoved("Mail Client"), tileNotRemoved("Player")},
         0},
        {"no app has a tile", noTiles, DockImport::restarted, true, false, {}, {}, 0},
        {"not a property list",
         "garbage",
         DockImport::restarted,
         true,
         false,
         {},
         {tileNotRemoved("Mail Client"), tileNotRemoved("Player")},
         0},
    };
    for (const auto& c : cases) {
        // A new system for each case, so the number of imports starts at zero.
        system = std::make_shared<ScriptedExtensionSystem>();
        if (c.dockBefore) system->dock = testing::dockBytes(*c.dockBefore);
        system->importOutcome = c.importTakesEffect ? c.outcome : DockImport::failed;
        system->dockUnreadableAfterImport = c.rereadFails;
        // An import that does not take effect but claims success: the Dock kept the old tiles.
        struct Claiming : ScriptedExtensionSystem {
            DockImport claimed = DockImport::restarted;
            DockImport importDockPreferences(const Data& data) override {
                // Hands the data on so that the import is counted, then returns the claimed
                // outcome instead of the base class's own.
                ScriptedExtensionSystem::importDockPreferences(data);
                return claimed;
            }
        };
        std::shared_ptr<ScriptedExtensionSystem> used = system;
        // Carries over the Dock's contents but not the setting for an unreadable second reading;
        // no case combines the two.
        if (!c.importTakesEffect) {
            auto claiming = std::make_shared<Claiming>();
            claiming->dock = system->dock;
            claiming->importOutcome = DockImport::failed;
            claiming->claimed = c.outcome;
            used = claiming;
        }
        CleanupResult result;
        RemovalSideSteps::removeDockTiles(context(used), {mail, player}, result);
        // A restart claimed by the import is not enough. In "tile still there" the second reading
        // still finds the tile, so the app is not listed as removed.
        EXPECT_EQ(result.removedDockTiles, c.removed) << c.name;
        EXPECT_EQ(result.notStopped, c.notStopped) << c.name;
        EXPECT_EQ(used->imported.size(), c.imports) << c.name;
    }
}

TEST_F(SideSteps, ItemsInTheAIToolsTemporaryFolder) {
    const fs::path root = ScanContext::claudeTempRoot(home.root());
    const std::vector<ScanItem> items = {ScanItem(home / "Library/Caches/a", 1), ScanItem(root, 2),
                                         ScanItem(root / "notes.txt", 3),
                                         ScanItem(home / "Library/Caches/b", 4)};
    // home.file() takes paths below the home, so the full path is made relative first.
    home.file(fs::relative(root / "notes.txt", home.root()), "in use");

    // The root itself is no candidate: nothing inside it was chosen, so nothing is held back.
    const std::vector<ScanItem> outside = {items[0], items[1], items[3]};
    const auto none = RemovalSideSteps::claudeTempItemsInUse(context(), outside);
    EXPECT_TRUE(none.inUse.empty());
    // The rest keeps the order of the input, which the plain comparison relies on.
    EXPECT_EQ(none.rest, outside);

    // A file the tool's finder would never offer counts as in use and is held back.
    const auto split = RemovalSideSteps::claudeTempItemsInUse(context(), items);
    EXPECT_EQ(split.inUse, std::vector<ScanItem>{items[2]});
    EXPECT_EQ(split.rest, outside);

    // A finished run folder goes, unless a process of the context's process table holds a file in it.
    const fs::path run = root / "-proj/0F8FAD5B-D9CB-469F-A165-70867728950E";
    home.file(fs::relative(run / "out.txt", home.root()), "x");
    // Aged only after the file is written, because creating a file in the folder would give the
    // folder a new time. File and folder are both aged, so neither makes the run look recent.
    home.age(fs::relative(run / "out.txt", home.root()), 3);
    home.age(fs::relative(run, home.root()), 3);
    // An empty process table to begin with. With it in place of the machine's own, processes that
    // happen to run during the test have no say.
    const MacTree proc;
    ScanContext fixed = context();
    fixed.runningApps.processFolder = proc.root();
    const std::vector<ScanItem> runs = {ScanItem(run, 5)};
    EXPECT_EQ(RemovalSideSteps::claudeTempItemsInUse(fixed, runs).rest, runs);
    // The folder and its age are the same as in the check above; the one difference is a process
    // with out.txt open, and that moves the whole run folder from rest to inUse.
    testing::addOwnProcess(
        proc.root(), 30,
        {.program = "/usr/bin/tail", .name = "tail", .openFiles = {(run / "out.txt").string()}});
    EXPECT_EQ(RemovalSideSteps::claudeTempItemsInUse(fixed, runs).inUse, runs);
}

TEST(RemovalSideStepsTexts, NamesNotesAndCaskApps) {
    // Only the last extension is cut off, so the dot inside the name stays.
    EXPECT_EQ(RemovalSideSteps::appName("/Applications/My.Tool.app"), "My.Tool");
    // A trailing slash makes the last path component empty, so the name has to come from the part
    // before it.
    EXPECT_EQ(RemovalSideSteps::appName("/Applications/Editor.app/"), "Editor");
    EXPECT_EQ(
        RemovalSideSteps::setAsideNote("/x/history-2025-03-01-120000.json"),
        "Der bisherige Verlauf war nicht lesbar und liegt jetzt als history-2025-03-01-120000.json daneben; "
        "ein neuer Verlauf wurde begonnen.");
    CleanupResult result;
    // The lookup goes by the original path: the app with a noted place counts as in the Trash, the
    // one without does not. Neither path needs to exist.
    result.trashLocations["/Applications/Tool.app"] = TrashPlacement{"/home/u/.Trash/Tool.app", std::nullopt};
    EXPECT_TRUE(RemovalSideSteps::caskAppInTrash("/Applications/Tool.app", result));
    EXPECT_FALSE(RemovalSideSteps::caskAppInTrash("/Applications/Other.app", result));
}

} // namespace
} // namespace kestrane

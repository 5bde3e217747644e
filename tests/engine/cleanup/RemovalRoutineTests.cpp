// The one removal routine: order of its steps, what reaches the history, and end to end with the
// real helper daemon over a fixture home and a fixture system root.
#include "engine/cleanup/AppMoves.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/history/CleanupHistory.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/PrivilegedService.h"
#include "platform/FileStatus.h"
#include "platform/Trash.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/Unprivileged.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using removaltest::lockDownForHelper;
using removaltest::RemovalWorld;
using removaltest::RunningHelper;
using removaltest::urls;
using Request = ScanContextRemoval::Request;

// Keeps the order of result.failed, so comparing the list also pins the order in which failures
// were reported. A failure carries its item beside a message, so the path sits one step deeper
// than in the trashed, deleted and refused lists.
std::vector<fs::path> failedURLs(const CleanupResult& result) {
    std::vector<fs::path> urls;
    for (const FailedItem& failed : result.failed)
        urls.push_back(failed.item.url());
    return urls;
}

// Follows one request through both halves: the home item is moved to the Trash, the system item is
// deleted through the helper daemon, and both come back in one CleanupResult and one history
// entry. Disk, result and history are checked separately, because each could be wrong while the
// others look right.
TEST(RemovalRoutine, HomeAndSystemItemsEndInOneHistoryEntryThroughTheRealHelperAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    RemovalWorld world;
    const fs::path homeCache = world.home.file("Library/Caches/com.example.app/cache.db", "home bytes");
    const fs::path systemCache =
        world.system.file("Library/Caches/com.example.daemon/state.db", "system bytes");
    // Done once the system files are written and before the helper starts, so the helper meets the
    // tree in its final state.
    lockDownForHelper(world.system.root());
    RunningHelper helper(world.rootPath);
    ASSERT_TRUE(helper.ready()) << helper.errors();

    ScanContext context = world.context();
    // remove() gets to the daemon through this callback, and helper.runs() counts the calls
    // afterwards.
    context.privilegedRun = helper.run();
    // Both items name the folder, not the file in it, so the contents must go along. The sizes fit
    // the contents written above: "home bytes" is 10 bytes, "system bytes" is 12.
    const ScanItem homeItem(world.homePath / "Library/Caches/com.example.app", 10);
    const ScanItem systemItem(world.rootPath / "Library/Caches/com.example.daemon", 12);
    // Built from the same context and the same system items that remove() gets below. The system
    // part runs only if this text still matches at removal time, so changing the list on one side
    // alone would end in a failed item instead of a deletion.
    const auto confirmed = SystemRemoval::systemRemovalCommand(context, {systemItem}, std::nullopt, {});
    ASSERT_TRUE(confirmed);

    const CleanupResult result =
        ScanContextRemoval::remove(context, Request{.items = {homeItem},
                                                    .systemItems = {systemItem},
                                                    .area = AppArea::systemJunk,
                                                    .subject = "Systemreste",
                                                    .confirmedSystemCommand = confirmed});

    EXPECT_EQ(helper.runs(), 1);
    EXPECT_EQ(urls(result.trashed), std::vector<fs::path>{homeItem.url()});
    EXPECT_EQ(urls(result.deleted), std::vector<fs::path>{systemItem.url()});
    // The message is streamed only when the expectation fails, that is when the list has an entry,
    // so front() is not evaluated on an empty list.
    EXPECT_TRUE(result.failed.empty()) << result.failed.front().message;
    EXPECT_TRUE(result.refused.empty());
    EXPECT_TRUE(result.isClean());
    // 10 + 12 = 22: bytes moved to the Trash count as freed just like bytes deleted outright.
    EXPECT_EQ(result.freedBytes(), 22);
    EXPECT_FALSE(entryExists(homeCache));
    EXPECT_FALSE(entryExists(systemCache));
    // An ASSERT, because at() below throws for a missing key. Locations are keyed by the path the
    // item had before the move, not by its place in the Trash.
    ASSERT_TRUE(result.trashLocations.contains(homeItem.url()));
    const TrashPlacement& placement = result.trashLocations.at(homeItem.url());
    EXPECT_TRUE(entryExists(placement.url / "cache.db"));
    // The ID is read again from the folder in the Trash and must equal the one stored with the
    // placement; otherwise the record would point at a different file.
    EXPECT_EQ(placement.fileID, CleanupHistory::fileID(placement.url));

    const std::vector<HistoryEntry> entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(result.historyEntry);
    EXPECT_EQ(entries[0].id, *result.historyEntry);
    EXPECT_EQ(entries[0].subject, "Systemreste");
    // Both sides are sorted because the order of items inside an entry is not what this test
    // fixes; that home and system paths share one entry is.
    std::vector<std::string> recorded;
    for (const HistoryItem& item : entries[0].items)
        recorded.push_back(item.originalPath);
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> expected{homeItem.url().string(), systemItem.url().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
}

// Names a shell or a record could trip over, chosen in the home and in a system folder at once.
TEST(RemovalRoutine, HostileNamesAreRemovedOrRefusedAndTheHistoryStaysValidJsonAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    RemovalWorld world;
    // An apostrophe would end a single-quoted shell argument, a line break would split a line, and
    // a leading dash can be read as an option. The byte \xff is not valid UTF-8. The sibling's
    // name holds the bytes of U+FFFD, the character lenient decoders put in place of such a byte,
    // so a lossy conversion of the broken name would yield the sibling's name.
    const std::string quote = "it's.cache", newline = "line\nbreak.cache", dash = "-rf.cache",
                      broken = "bad\xff.cache", sibling = "bad\xEF\xBF\xBD.cache";
    for (const std::string& name : {quote, newline, dash, broken, sibling}) {
        world.home.file("Library/Caches/" + name, "home");
        world.system.file("Library/Caches/" + name, "system");
    }
    lockDownForHelper(world.system.root());
    RunningHelper helper(world.rootPath);
    ASSERT_TRUE(helper.ready()) << helper.errors();
    ScanContext context = world.context();
    context.privilegedRun = helper.run();

    std::vector<ScanItem> homeItems, systemItems;
    // The sibling is left out on purpose: it lies on disk as a witness and must still be there
    // afterwards. Sizes again follow the contents, 4 bytes for "home" and 6 for "system".
    for (const std::string& name : {quote, newline, dash, broken}) {
        homeItems.emplace_back(world.homePath / "Library/Caches" / name, 4);
        systemItems.emplace_back(world.rootPath / "Library/Caches" / name, 6);
    }
    // A command is produced even though two of the four names end up refused, and remove() gets
    // the same unfiltered list, so both sides start from the same items.
    const auto confirmed = SystemRemoval::systemRemovalCommand(context, systemItems, std::nullopt, {});
    ASSERT_TRUE(confirmed);

    const CleanupResult result =
        ScanContextRemoval::remove(context, Request{.items = homeItems,
                                                    .systemItems = systemItems,
                                                    .area = AppArea::systemJunk,
                                                    .confirmedSystemCommand = confirmed});

    const auto home = [&](const std::string& name) { return world.homePath / "Library/Caches" / name; };
    const auto root = [&](const std::string& name) { return world.rootPath / "Library/Caches" / name; };
    // The request order is quote, newline, dash, broken. With the second and fourth refused, quote
    // and then dash remain, in the home and in the system folder alike.
    EXPECT_EQ(urls(result.trashed), (std::vector<fs::path>{home(quote), home(dash)}));
    EXPECT_EQ(urls(result.deleted), (std::vector<fs::path>{root(quote), root(dash)}));
    // Two refused names in two places make four paths. They are sorted because it does not matter
    // here whether the home or the system part reports first.
    std::vector<fs::path> refused = urls(result.refused);
    std::sort(refused.begin(), refused.end());
    std::vector<fs::path> expected{home(newline), home(broken), root(newline), root(broken)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refused, expected);
    // A refused name is not a failure: it was turned down before any attempt and belongs in
    // refused alone.
    EXPECT_TRUE(result.failed.empty()) << result.failed.front().message;
    for (const std::string& name : {quote, dash}) {
        EXPECT_FALSE(entryExists(home(name))) << name;
        EXPECT_FALSE(entryExists(root(name))) << name;
    }
    // The refused files stay, and so does the sibling, which shows that the broken name was not
    // turned into the sibling's on its way to a removal.
    for (const std::string& name : {newline, broken, sibling}) {
        EXPECT_TRUE(entryExists(home(name))) << name;
        EXPECT_TRUE(entryExists(root(name))) << name;
    }

    nlohmann::json history;
    // Stops the test if the history cannot be parsed, since the lookups below need a real
    // document. An unrecordable name written into the file would show up here.
    ASSERT_NO_THROW(history = world.historyJson());
    ASSERT_EQ(history.at("entries").size(), 1u);
    EXPECT_EQ(context.history->entries().size(), 1u) << "the file reads back";
}

// An uninstall of a held app: neither Finder nor the app-first move may touch it.
TEST(RemovalRoutine, HeldAppIsNeverMovedEvenWhenFinderIsAskedToMoveIt) {
    RemovalWorld world;
    const fs::path app = world.home.app("Applications", "Held", "com.example.held");
    int finderAsked = 0;
    ScanContext context = world.context();
    // The counter is the real check. The stub moves nothing, so an app still on disk would not by
    // itself prove that Finder was left alone.
    context.askFinder = [&](const fs::path&, std::stop_token) {
        ++finderAsked;
        return FinderTrash::Reply::error(-1, "unerwartet");
    };
    const ScanItem item(CanonicalPath::of(app), 100);

    // The same app is listed as an item, as held, and in both move fields. Being held has to win
    // over both requests to move it.
    const CleanupResult result =
        ScanContextRemoval::remove(context, Request{.items = {item},
                                                    .held = {item},
                                                    .area = AppArea::uninstaller,
                                                    .subject = "Held",
                                                    .movingThroughFinder = item.url(),
                                                    .movingAppFirst = item.url()});

    EXPECT_EQ(finderAsked, 0);
    EXPECT_TRUE(entryExists(app));
    // appRefusal stands for an app whose name cannot be recorded, as in the next test. A held app
    // appears in refused without setting it.
    EXPECT_FALSE(result.appRefusal);
    EXPECT_EQ(urls(result.refused), std::vector<fs::path>{item.url()});
    EXPECT_TRUE(result.trashed.empty());
}

// An app whose name cannot be recorded stays, and so do the leftovers of its uninstall: taking
// them would leave an installed app without its settings, the uninstall shown as done.
TEST(RemovalRoutine, AppWithAnUnrecordableNameStaysWithEveryLeftover) {
    // The first name contains a line break, the second ends in a byte that is not valid UTF-8: the
    // two kinds of name that cannot be recorded.
    for (const std::string name : {"Zeile\nUmbruch", "Kaputt\xff"}) {
        SCOPED_TRACE(name);
        RemovalWorld world;
        const fs::path app = world.home.app("Applications", name, "com.example.kaputt");
        const fs::path cache = world.home.file("Library/Caches/com.example.kaputt/data", "settings");
        const ScanItem appItem(CanonicalPath::of(app), 100);
        const ScanItem leftover(CanonicalPath::of(cache.parent_path()), 8);
        // Both passes share one world. That works because the first must leave app, cache and
        // history untouched; if it took something, the second would fail as well.
        for (const bool throughFinder : {false, true}) {
            ScanContext context = world.context();
            int finderAsked = 0;
            context.askFinder = [&](const fs::path&, std::stop_token) {
                ++finderAsked;
                return FinderTrash::Reply::error(-1, "unerwartet");
            };
            // The leftover has an ordinary name and could be moved on its own. Putting the app
            // first is what lets its refusal stop the rest of the request.
            Request request{.items = {appItem, leftover},
                            .area = AppArea::uninstaller,
                            .subject = name,
                            .movingAppFirst = appItem.url()};
            // Finder is a second way to move the app, so the name has to be checked before either
            // way is chosen; finderAsked must stay 0 in this pass too.
            if (throughFinder) request.movingThroughFinder = appItem.url();

            const CleanupResult result = ScanContextRemoval::remove(context, request);

            EXPECT_TRUE(result.appRefusal);
            EXPECT_EQ(finderAsked, 0);
            EXPECT_TRUE(result.trashed.empty());
            EXPECT_TRUE(entryExists(app));
            EXPECT_TRUE(entryExists(cache));
            // Neither an entry ID nor a history file: a refused uninstall must not leave even an
            // empty record behind.
            EXPECT_FALSE(result.historyEntry);
            EXPECT_FALSE(fs::exists(world.historyFile));
        }
    }
}

// The two calls share one world in this order: the empty request must leave the history file
// absent, so the single entry counted later can only come from the second call.
TEST(RemovalRoutine, NothingToDoTouchesNoHistoryAndOnlySystemItemsMakeTheirOwnEntry) {
    RemovalWorld world;
    ScanContext context = world.context();
    const CleanupResult empty = ScanContextRemoval::remove(context, Request{});
    EXPECT_FALSE(empty.historyEntry);
    EXPECT_FALSE(fs::exists(world.historyFile));

    const ScanItem systemItem(world.rootPath / "Library/Caches/com.example", 5);
    // Replaces the whole system step and reports each item as deleted, so neither a helper nor a
    // confirmed command is needed. Nothing exists at the item's path; the history entry rests on
    // the returned result alone.
    context.systemRemoval = testing::systemRemovalOf([](const std::vector<ScanItem>& items) {
        CleanupResult result;
        result.deleted = items;
        return result;
    });
    const CleanupResult onlySystem = ScanContextRemoval::remove(
        context, Request{.systemItems = {systemItem}, .area = AppArea::systemJunk});
    ASSERT_TRUE(onlySystem.historyEntry);
    const auto entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, *onlySystem.historyEntry);
    EXPECT_EQ(urls(onlySystem.deleted), std::vector<fs::path>{systemItem.url()});
}

// The confirmed command no longer matches: the refused part keeps the screen from showing success.
TEST(RemovalRoutine, SystemPartRefusedSinceTheConfirmationLeavesTheResultNotClean) {
    RemovalWorld world;
    // The folder must exist beforehand, or the last check, that it is still there, would say
    // nothing.
    world.system.file("Library/Caches/com.example.a/data", "a");
    ScanContext context = world.context();
    int runs = 0;
    // Would report success with exit code 0 if it were called, so a run that slipped through could
    // pass for a clean removal. The counter catches that.
    context.privilegedRun = [&](const MaintenanceTask&, std::stop_token) {
        ++runs;
        return CommandResult(0, "");
    };
    const ScanItem item(world.rootPath / "Library/Caches/com.example.a", 1);
    // The confirmed text names another path than the command for this item would, so the
    // comparison fails before anything runs.
    const CleanupResult result = ScanContextRemoval::remove(
        context, Request{.systemItems = {item}, .confirmedSystemCommand = "/bin/rm -rf -- '/etwas/anderes'"});
    EXPECT_EQ(runs, 0);
    // The item comes back as failed, not as refused, and that keeps isClean() false.
    EXPECT_EQ(failedURLs(result), std::vector<fs::path>{item.url()});
    EXPECT_FALSE(result.isClean());
    EXPECT_TRUE(entryExists(item.url()));
}

// Apps the cleaner could not move get the helper, then Finder; the later failure is handled
// first. An app whose owner the helper changed but that stayed is reported, never silently.
TEST(RemovalRoutine, FailedAppsGetASecondChanceAndAChangedOwnerIsReportedAsRoot) {
    // Hands files to another account, which only root may do.
    KESTRANE_REQUIRE_ROOT();
    RemovalWorld world;
    // Canonical spellings, because the paths are compared for equality with what the helper,
    // Finder and the result report.
    const fs::path first = CanonicalPath::of(world.home.app("Applications", "First", "com.example.first"));
    const fs::path second = CanonicalPath::of(world.home.app("Applications", "Second", "com.example.second"));
    const fs::path third = CanonicalPath::of(world.home.app("Applications", "Third", "com.example.third"));
    // Another account owns the one app that stays, as on a Mac where an installer put it there.
    ASSERT_EQ(::lchown(third.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    // Makes the first attempt fail for each app, which is what sends them on to the helper and
    // then to Finder. Its message comes back at the end as the failure text of the app that stays.
    ScanContext context = world.context(
        [](const HeldEntry&) -> std::optional<fs::path> { throw std::runtime_error("Keine Berechtigung."); });

    // Records which apps the helper was asked about and answers with exit code 0 without touching
    // them. The foreign owner therefore comes from the lchown above alone.
    struct Service final : PrivilegedService {
        std::vector<std::string> paths;
        std::optional<CommandResult> perform(const PrivilegedJob& job) override {
            paths.push_back(job.request.ownApp()->path);
            return CommandResult(0, "");
        }
    };
    const auto service = std::make_shared<Service>();
    context.privilegedService = testing::forEveryBundle(service);
    const fs::path trash = world.home.folder(".Trash");
    std::vector<fs::path> finderAsked;
    // Turns down the third app and really renames the others into the Trash folder, so the
    // location it replies with exists on disk.
    context.askFinder = [&](const fs::path& item, std::stop_token) {
        finderAsked.push_back(item);
        if (item == third) return FinderTrash::Reply::error(-1743, "Nicht erlaubt.");
        const fs::path target = trash / item.filename();
        fs::rename(item, target);
        return FinderTrash::Reply::moved(target.string());
    };

    const CleanupResult result = ScanContextRemoval::remove(
        context, Request{.items = {ScanItem(first, 1), ScanItem(second, 2), ScanItem(third, 3)},
                         .area = AppArea::uninstaller});

    // Requested as first, second, third and handled from the back: third, second, first. Finder
    // sees the same order.
    EXPECT_EQ(service->paths, (std::vector<std::string>{third.string(), second.string(), first.string()}));
    EXPECT_EQ(finderAsked, (std::vector<fs::path>{third, second, first}));
    // Follows the order of the second attempts without the third app, so it is the reverse of the
    // request.
    EXPECT_EQ(urls(result.trashed), (std::vector<fs::path>{second, first}));
    EXPECT_EQ(result.trashLocations.at(second).url, trash / "Second.app");
    ASSERT_EQ(failedURLs(result), std::vector<fs::path>{third});
    // The message of the first attempt is kept; Finder's own "Nicht erlaubt." does not replace it.
    EXPECT_EQ(result.failed[0].message, "Keine Berechtigung.");
    // The helper reported success for the third app and Finder then left it in place, so the note
    // names the app and 65534, the owner it had before. The two apps that moved get no such note.
    EXPECT_EQ(result.notStopped, std::vector<std::string>{AppMoves::ownerLeftChangedNote("Third", 65534)});
    EXPECT_FALSE(result.isClean());
}

// Launch jobs are stopped only for items that really left; a failing stop is reported.
TEST(RemovalRoutine, PromisedStopsRunOnlyForRemovedItems) {
    RemovalWorld world;
    const fs::path removedPlist = CanonicalPath::of(
        world.home.plist("Library/LaunchAgents/com.example.gone.plist", {{"Label", "com.example.gone"}}));
    const fs::path keptPlist = CanonicalPath::of(
        world.home.plist("Library/LaunchAgents/com.example.kept.plist", {{"Label", "com.example.kept"}}));
    // Both jobs are loaded, so a stop sent for the kept one would be recorded just like the other.
    world.extensions->loadJob("com.example.gone", removedPlist.string());
    world.extensions->loadJob("com.example.kept", keptPlist.string());
    // Lets the stop fail, so one run covers both rules: which job is stopped, and that a failed
    // stop is reported.
    world.extensions->applyExitCode = 1;
    ScanContext context = world.context();
    // Ties the job to the path whose removal it waits for, here the job's own property list.
    const auto promise = [](const fs::path& plist, const std::string& label) {
        return PromisedStop{LaunchItem{.url = plist, .label = label}, plist.string()};
    };

    // The kept list is held and not among the items, yet its stop is promised as well. Only the
    // outcome of the removal may decide which promise is carried out.
    const CleanupResult result =
        ScanContextRemoval::remove(context, Request{.items = {ScanItem(removedPlist, 1)},
                                                    .held = {ScanItem(keptPlist, 1)},
                                                    .stopping = {promise(removedPlist, "com.example.gone"),
                                                                 promise(keptPlist, "com.example.kept")}});

    // An ASSERT, because the next line reads element 0. A single change means that the kept job
    // was not even tried.
    ASSERT_EQ(world.extensions->applied().size(), 1u);
    EXPECT_EQ(world.extensions->applied()[0].as<SystemChange::StopJob>()->label, "com.example.gone");
    ASSERT_EQ(result.notStopped.size(), 1u);
    EXPECT_TRUE(
        result.notStopped[0].starts_with("com.example.gone wurde nicht gestoppt: Fehlgeschlagen (Code 1)"))
        << result.notStopped[0];
}

// Homebrew forgets the cask only when nothing else of it is left; apps in the Trash are unregistered.
TEST(RemovalRoutine, CaskAndRegistrationFollowTheAppIntoTheTrash) {
    RemovalWorld world;
    const fs::path app = CanonicalPath::of(world.home.app("Applications", "Tool", "com.example.tool"));
    const fs::path other =
        CanonicalPath::of(world.home.app("Applications", "Tool Helper", "com.example.helper"));
    // The template for each case, which copies it and then changes the arguments or the reason why
    // it cannot run.
    CommandAction forget{.id = "brewForget",
                         .executable = "/opt/homebrew/bin/brew",
                         .arguments = {"uninstall", "--cask", "tool"}};

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> unavailable;
        std::vector<fs::path> caskApps;
        // No value means that no note may appear at all, as in the case without arguments, where
        // there is no command to run or to suggest.
        std::optional<std::string> expectedPrefix;
    };
    const std::vector<Case> cases{
        {"other app still there",
         forget.arguments,
         std::nullopt,
         {app, other},
         "Homebrew wurde nicht aufgerufen, weil weitere Apps des Casks noch da sind, die es endgültig "
         "löschen "
         "würde: Tool Helper.app. Im Terminal austragen mit: "},
        {"cannot run here",
         forget.arguments,
         "Homebrew fehlt.",
         {app},
         "Homebrew führt Tool weiter als installiert. Im Terminal austragen mit: "},
        {"no arguments", {}, std::nullopt, {app}, std::nullopt},
    };
    // The cases share one world. The other app is not in any request's items, so it stays in place
    // throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before moved the app to the Trash. It is put back at the same place, so the
        // path taken above still fits.
        if (!entryExists(app)) world.home.app("Applications", "Tool", "com.example.tool");
        CommandAction action = forget;
        action.arguments = c.arguments;
        action.unavailableReason = c.unavailable;
        ScanContext context = world.context();
        // Both apps are listed for unregistering although only one is removed, and the app itself
        // is among the cask's apps in each case. Only what else the cask still has on disk may
        // hold Homebrew back.
        const CleanupResult result = ScanContextRemoval::remove(
            context, Request{.items = {ScanItem(app, 1)},
                             .area = AppArea::uninstaller,
                             .unregisteringAppsOf = {app, other},
                             .forgettingCask = ScanContextRemoval::ForgettingCask{app, action, c.caskApps},
                             .movingAppFirst = app});
        ASSERT_EQ(urls(result.trashed), std::vector<fs::path>{app});
        // In none of the three cases may the cask count as forgotten: one is held back, one cannot
        // run, and one has nothing to run.
        EXPECT_TRUE(result.forgottenCasks.empty());
        if (c.expectedPrefix) {
            ASSERT_EQ(result.notStopped.size(), 1u);
            EXPECT_TRUE(result.notStopped[0].starts_with(*c.expectedPrefix)) << result.notStopped[0];
            // The note ends with the full command, so it can be copied from there as it stands.
            EXPECT_TRUE(result.notStopped[0].ends_with(action.commandLine()));
        } else {
            EXPECT_TRUE(result.notStopped.empty());
        }
        // The app is unregistered under its place in the Trash, not its old path. The last element
        // is read because the list belongs to the shared world.
        EXPECT_EQ(world.extensions->unregistered().back(), result.trashLocations.at(app).url);
    }
}

// The cask's notes name its apps set apart: a right-to-left mark in a name must not turn the
// command to run by hand around.
TEST(RemovalRoutine, CaskNotesNameTheAppsSetApart) {
    RemovalWorld world;
    // Each name has U+202E in the middle, which makes the text after it display from right to
    // left. Left open, it would also reverse the command at the end of the note.
    const std::string name = "Werk\u202Ezeug", otherName = "Hel\u202Efer";
    const fs::path other = CanonicalPath::of(world.home.app("Applications", otherName, "com.example.helper"));
    // The shown text differs by note: an app that is still there is named with its ".app", the
    // removed one without, and the isolation has to enclose just that text.
    const struct {
        const char* what;
        std::optional<std::string> unavailable;
        bool otherStays;
        std::string shown;
    } cases[] = {
        {"other app still there", std::nullopt, true, UnicodeText::isolated(otherName + ".app")},
        {"cannot run here", "Homebrew fehlt.", false, UnicodeText::isolated(name)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each pass, because the pass before moved it to the Trash. The other app is
        // made once, since no request contains it.
        const fs::path app = CanonicalPath::of(world.home.app("Applications", name, "com.example.tool"));
        CommandAction action{.id = "brewForget",
                             .executable = "/opt/homebrew/bin/brew",
                             .arguments = {"uninstall", "--cask", "tool"},
                             .unavailableReason = c.unavailable};
        std::vector<fs::path> caskApps{app};
        if (c.otherStays) caskApps.push_back(other);
        ScanContext context = world.context();
        const CleanupResult result = ScanContextRemoval::remove(
            context, Request{.items = {ScanItem(app, 1)},
                             .area = AppArea::uninstaller,
                             .forgettingCask = ScanContextRemoval::ForgettingCask{app, action, caskApps},
                             .movingAppFirst = app});
        ASSERT_EQ(result.notStopped.size(), 1u);
        // Searches for the isolated form, so a note that holds the bare name does not pass.
        EXPECT_NE(result.notStopped[0].find(c.shown), std::string::npos) << result.notStopped[0];
    }
}

} // namespace
} // namespace kestrane

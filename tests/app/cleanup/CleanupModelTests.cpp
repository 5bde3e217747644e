// The clean-up model over fixture homes: scan, selection and ignoring, the
// confirmation it builds, and the confirmed clean-up through the one removal
// routine.
#include "app/cleanup/CleanupModel.h"
#include "app/cleanup/CleanupTexts.h"
#include "app/kit/ConfirmationPrompt.h"
#include "engine/cleanup/SystemRemoval.h"
#include "engine/history/CleanupHistory.h"
#include "engine/junk/CleanupRun.h"
#include "engine/junk/JunkScanner.h"
#include "platform/Trash.h"
#include "tests/app/cleanup/CleanupFixture.h"
#include "tests/engine/junk/JunkRuleFixture.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/QmlHarness.h"

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cleanuptest::present;
using removaltest::RunningHelper;
using testing::makeRule;
using testing::QmlHarness;
using testing::RuleSpec;

// Keeps the order of the categories, so comparing the result also pins how the model sorts them.
std::vector<std::string> ids(const std::vector<ScanCategory>& categories) {
    std::vector<std::string> out;
    for (const auto& category : categories)
        out.push_back(category.id());
    return out;
}

std::vector<fs::path> urls(const std::vector<ScanItem>& items) {
    std::vector<fs::path> out;
    for (const auto& item : items)
        out.push_back(item.url());
    return out;
}

// How often each process probe was read.
struct ProbeCounts {
    // The counters are shared so that the probes, which keep copies of the pointers, count into
    // the same numbers the test reads. They are atomic so that a probe may be read on another
    // thread.
    std::shared_ptr<std::atomic<int>> updating = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> inUse = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> commands = std::make_shared<std::atomic<int>>(0);
    int total() const { return *updating + *inUse + *commands; }
};

// The first two probes answer with an empty list, which means "read, and nothing found"; an empty
// optional would mean that the processes could not be read. The third hands on the given commands,
// so a test can choose either answer.
ProcessProbes countingProbes(const ProbeCounts& counts, std::optional<std::set<std::string>> commands) {
    return ProcessProbes{
        .updatingApps =
            [n = counts.updating] {
                ++*n;
                return std::optional<std::set<std::string>>(std::set<std::string>{});
            },
        .pathsInUse =
            [n = counts.inUse] {
                ++*n;
                return std::optional<std::vector<std::string>>(std::vector<std::string>{});
            },
        .runningCommands =
            [n = counts.commands, commands] {
                ++*n;
                return commands;
            },
    };
}

// A fixture home and system root with one category of each kind, a simulated
// running browser and the "leftovers" finder, which stays out of Vezod Edav.
struct World : cleanuptest::CleanupWorld {
    ProbeCounts counts;
    // A running tool1 blocks the "tooling" category. model() copies this value into the probes, so
    // a change after that call does not reach the model.
    std::optional<std::set<std::string>> commands = std::set<std::string>{"tool1"};

    fs::path leftover, ignoredOld;

    World() : CleanupWorld({"com.example.browser"}) {
        ignoredOld = disk.homePath / "Library/Old/stale";
        disk.home.sizedFile("Library/Old/stale", 100);
        disk.home.sizedFile("Library/Tool/cache", 100);
        leftover = disk.homePath / "Leftovers/thing";
        disk.home.sizedFile("Leftovers/thing", 2000);
        // This is the only item below "Library/Old", so with it ignored the whole "old" category
        // drops out of the scan.
        ignoreList.add(IgnoredItem{IgnoreArea::systemJunk, ignoredOld.string(), "stale", "Alt"});
    }

    // Each rule stands for one case: free to go, not preselected, held by an app, ignored, held by
    // a command-line tool, and in the system root. The order matters, since later tests pick
    // "caches" as rules()[0] and "browser" as rules()[2]. "caches" and "system" name the same
    // relative folder and differ only in their location.
    static std::vector<JunkRule> rules() {
        return {
            makeRule({.id = "caches", .roots = {"Library/Caches"}}),
            makeRule({.id = "logs", .roots = {"Library/Logs"}, .selectedByDefault = false}),
            makeRule({.id = "browser",
                      .roots = {"Library/Browser"},
                      .requiresClosedApps = {{"com.example.browser", "Browser"}}}),
            makeRule({.id = "old", .roots = {"Library/Old"}}),
            makeRule({.id = "tooling", .roots = {"Library/Tool"}, .requiresClosedTools = {"tool1"}}),
            makeRule({.id = "system", .roots = {"Library/Caches"}, .location = JunkRule::Location::system}),
        };
    }

    // The finder keeps its own copies of both paths, so it holds no reference to this World.
    std::vector<JunkFinder> finders() const {
        JunkFinder found(
            "leftovers", [] { return std::string("Reste"); },
            [folder = disk.homePath / "Leftovers", cache = cacheA](const ScanContext&, std::stop_token) {
                // The second item lies inside a rule's item and must not be listed
                // twice.
                std::vector<ScanItem> items{
                    ScanItem(folder / "thing", 2000, std::nullopt, "Projektwissen", true)};
                // Checked anew in each scan: once the cache folder has gone to the Trash, the
                // follow-up scan must not report a file that no longer exists.
                if (fs::exists(cache / "data")) items.emplace_back(cache / "data", 40000);
                return ScanCategory("leftovers", "Reste", "Erklärung.", true, items, false, std::nullopt,
                                    "Vorsicht mit Resten.");
            });
        found.inVezodEdav = false;
        // Gives the sentence the confirmation shows for the selected items; with one item it reads
        // "1 Rest wird entfernt."
        found.describes = [](const std::vector<ScanItem>& items) {
            return std::to_string(items.size()) + " Rest wird entfernt.";
        };
        return {found};
    }

    // A default argument cannot name the member ignoreList, so a scope with a null list stands for
    // "this world's list" and is filled in below. Passing std::nullopt gives a model without any
    // ignore list. The model gets bare pointers to the list and to the apps source, so the World
    // has to outlive it; the tests declare it first.
    std::unique_ptr<CleanupModel> model(std::optional<IgnoreScope> scope = IgnoreScope{
                                            nullptr, IgnoreArea::systemJunk}) {
        if (scope && scope->list == nullptr) scope->list = &ignoreList;
        return std::make_unique<CleanupModel>(rules(), finders(), AppArea::systemJunk, context, apps.get(),
                                              CleanupModel::Includes{}, scope,
                                              countingProbes(counts, commands));
    }
};

// Answers false when the model is still busy after 30 seconds, so callers have to assert on the
// result.
bool settle(CleanupModel& model) {
    return QmlHarness::waitFor([&] { return !model.isBusy(); }, 30s);
}

// A fatal assertion needs a function that returns void, and it leaves only this helper: the
// calling test goes on after a failed scan.
void scanned(CleanupModel& model) {
    model.scan();
    ASSERT_TRUE(settle(model));
    ASSERT_TRUE(model.hasScanned());
}

// Throws on an unknown id, which GoogleTest reports as a failure of the test, where following a
// null pointer would end the whole run. The result refers to what the model hands out, so copy it
// if it has to outlast a change to the model.
const ScanCategory& named(const CleanupModel& model, const std::string& id) {
    const ScanCategory* found = model.category(QString::fromStdString(id));
    if (!found) throw std::runtime_error("no category " + id);
    return *found;
}

TEST(CleanupModel, ScanOrdersTrashThenSystemThenBlockedAndPreselectsOnlyWhatMayGo) {
    World world;
    auto model = world.model();
    scanned(*model);

    // Ignored "old" is gone; the blocked tool category stays without items at the
    // end.
    EXPECT_EQ(ids(model->categories()),
              (std::vector<std::string>{"caches", "logs", "browser", "leftovers", "system", "tooling"}));
    // A category held by an app keeps its items and only carries a reason, while one held by a
    // tool, like "tooling", is listed without items.
    EXPECT_TRUE(named(*model, "browser").blockedReason());
    EXPECT_TRUE(named(*model, "tooling").items.empty());
    EXPECT_TRUE(named(*model, "system").requiresAdmin());
    EXPECT_EQ(urls(named(*model, "leftovers").items), std::vector<fs::path>{world.leftover});
    // The log is missing because its rule is not selected by default, the browser history because
    // its app runs, and the system cache because it needs administrator rights.
    EXPECT_EQ(model->selected(), (CleanupModel::Urls{world.cacheA, world.cacheB, world.leftover}));
    // The process list is read once for the whole scan, not once per rule.
    EXPECT_EQ(*world.counts.commands, 1);

    // A fresh scan restores the preselection after the user changed it.
    model->setSelected({});
    scanned(*model);
    EXPECT_EQ(model->selected().size(), 3u);
}

TEST(CleanupModel, SelectionFiguresIgnoringAndBlockedApps) {
    World world;
    auto model = world.model();
    scanned(*model);
    // Adds up what the scan itself reported, so the expectations do not depend on how the size of
    // a file is measured.
    const auto size = [&](std::initializer_list<const char*> categories) {
        std::int64_t sum = 0;
        for (const char* id : categories)
            sum += named(*model, id).totalSize();
        return sum;
    };

    EXPECT_EQ(model->selectedSize(), size({"caches", "leftovers"}));
    // The leftover is selected too, but its finder has inVezodEdav set to false, so both the paths
    // and the size leave it out.
    EXPECT_EQ(model->vezodEdavSelected(), (CleanupModel::Urls{world.cacheA, world.cacheB}));
    EXPECT_EQ(model->vezodEdavSelectedSize(), size({"caches"}));

    // Select-all never takes blocked, system-folder or app-held categories.
    model->selectAll();
    // The log is taken although its rule does not preselect it: select-all goes beyond the
    // preselection, but not beyond what is free to go.
    EXPECT_EQ(model->selected(), (CleanupModel::Urls{world.cacheA, world.cacheB, world.log, world.leftover}));
    // The state is measured against what select-all can reach, so it reads "all" while the browser
    // and system categories are still unselected.
    EXPECT_EQ(model->selectionState(), QStringLiteral("all"));
    // Toggling a category by name does select what select-all passes over; the blocked browser
    // category then yields the app that would have to quit.
    model->toggle(named(*model, "system"), true);
    model->toggle(named(*model, "browser"), true);
    EXPECT_EQ(urls(model->selectedSystemItems()), std::vector<fs::path>{world.systemCache});
    ASSERT_EQ(model->appsToQuit().size(), 1u);
    EXPECT_EQ(model->appsToQuit()[0], (AppToQuit{"com.example.browser", "Browser", std::nullopt}));
    // Only the category held by a running app is dropped. Needing administrator rights does not
    // count as blocked, so the system cache stays selected.
    model->unselectBlockedCategories();
    EXPECT_FALSE(model->selected().count(world.browser));
    EXPECT_TRUE(model->selected().count(world.systemCache));

    // Ignoring a folder takes everything below it out of every category and of
    // the selection; a category left without items goes, a blocked one without
    // items too.
    model->ignore(ScanItem(world.disk.homePath / "Library/Caches", 0), named(*model, "caches"));
    EXPECT_EQ(ids(model->categories()), (std::vector<std::string>{"logs", "browser", "leftovers", "system"}));
    EXPECT_EQ(model->selected(), (CleanupModel::Urls{world.log, world.leftover, world.systemCache}));
    // A new scan reads the disk again, where both caches still exist; that they stay away shows
    // that the ignore entry was stored and not merely filtered from the current list.
    scanned(*model);
    EXPECT_FALSE(model->category(QStringLiteral("caches")));

    model->deselectAll();
    EXPECT_EQ(model->selectionState(), QStringLiteral("none"));

    // The privacy screen keeps no ignore list: ignoring changes nothing.
    auto privacy = world.model(std::nullopt);
    scanned(*privacy);
    const auto before = ids(privacy->categories());
    privacy->ignore(named(*privacy, "logs").items.front(), named(*privacy, "logs"));
    EXPECT_EQ(ids(privacy->categories()), before);
}

TEST(CleanupModel, HiddenLineCountsTheItemsAfterTheFirstTwoHundred) {
    World world;
    auto model = world.model();
    // Items are numbered from 0, so "/x/200" is the 201st and the first one past the limit. The
    // category is built by hand, because hiddenText works from the category it is given and the
    // model's selection, without a scan.
    const auto category = [](int count) {
        std::vector<ScanItem> items;
        for (int i = 0; i < count; ++i)
            items.emplace_back(fs::path("/x") / std::to_string(i), 1000);
        return ScanCategory("c", "C", "", true, items);
    };
    // Exactly 200 items still fit, so there is no line at all.
    EXPECT_FALSE(model->hiddenText(category(200)));
    EXPECT_EQ(model->hiddenText(category(201)), QStringLiteral("und ein weiteres Objekt, nicht ausgewählt"));
    model->setSelected({"/x/200"});
    EXPECT_EQ(model->hiddenText(category(201)), QStringLiteral("und ein weiteres Objekt, ausgewählt (1 kB)"));
    // "/x/10" is among the first 200 and does not count, which leaves 2 of the 150 hidden items,
    // at 1000 bytes each, as "2 kB".
    model->setSelected({"/x/200", "/x/300", "/x/10"});
    EXPECT_EQ(model->hiddenText(category(350)),
              QStringLiteral("und 150 weitere Objekte, davon 2 ausgewählt (2 kB)"));
    // With none selected the plural text still gives a count and a size, whereas the singular one
    // above says "nicht ausgewählt".
    model->setSelected({});
    EXPECT_EQ(model->hiddenText(category(350)),
              QStringLiteral("und 150 weitere Objekte, davon 0 ausgewählt (0 Byte)"));
}

TEST(CleanupTexts, ConfirmationTexts) {
    const ScanItem user("/h/a", 1000);
    const ScanItem other("/h/b", 1000);
    const ScanItem system1("/s/a", 2000);
    const ScanItem system2("/s/b", 3000);
    // The last argument decides whether the note is named in the message. "b-Wissen" occurs twice
    // but is named once, after "B-Wissen", and the note of plainNote, passed with false, is left
    // out.
    const ScanItem knows1("/h/k1", 0, std::nullopt, "b-Wissen", true);
    const ScanItem knows2("/h/k2", 0, std::nullopt, "B-Wissen", true);
    const ScanItem knows3("/h/k3", 0, std::nullopt, "b-Wissen", true);
    const ScanItem plainNote("/h/n", 0, std::nullopt, "nur Notiz", false);
    const QString trash = "Alles lässt sich aus dem Papierkorb wiederherstellen, "
                          "bis du ihn leerst.";
    const QString helper = "Das läuft über den Helfer für Administratorrechte, "
                           "ohne Passwortabfrage; nur wenn er "
                           "nicht antwortet, fragt das System nach dem Passwort.";
    const QString prompt = "Das System fragt dafür einmal nach dem Administratorpasswort.";
    // Used whenever there is a system item, in place of the sentence about the Trash, even if no
    // other item is selected.
    const QString last = "Diese Objekte lassen sich nicht wiederherstellen. "
                         "Alles andere kommt in den Papierkorb.";

    // The system items have to be part of items as well: the title counts all items, while the
    // message gives the count and size of the system items alone.
    struct Case {
        const char* name;
        std::vector<ScanItem> systemItems;
        std::vector<ScanItem> items;
        QStringList unproposed;
        QStringList warnings;
        bool viaHelper;
        QString title;
        QString message;
        QString button;
    };
    // In the second case the title adds 1000 and 2000 bytes to "3 kB", while the message names
    // only the system item with "2 kB". In the fourth, five items come to "1 kB" because four of
    // them have size 0. That case also fixes the order of the parts: not preselected, notes,
    // warnings, then how the items are removed.
    const std::vector<Case> cases{
        {"only trash",
         {},
         {user, other},
         {},
         {},
         false,
         "2 Objekte (2 kB) aufräumen?",
         trash,
         "In den Papierkorb"},
        {"one system item among others, helper",
         {system1},
         {user, system1},
         {},
         {},
         true,
         "2 Objekte (3 kB) aufräumen?",
         "Objekte aus Systemordnern, hier 1 Objekt mit 2 kB, werden endgültig "
         "gelöscht. " +
             helper + " " + last,
         "Aufräumen, Systemobjekte endgültig löschen"},
        {"only system items, password",
         {system1, system2},
         {system1, system2},
         {},
         {},
         false,
         "2 Objekte (5 kB) aufräumen?",
         "Objekte aus Systemordnern, hier 2 Objekte mit 5 kB, werden endgültig "
         "gelöscht. " +
             prompt + " " + last,
         "Aufräumen, Systemobjekte endgültig löschen"},
        {"every part in order",
         {},
         {user, knows1, knows2, knows3, plainNote},
         {"Logs", "Verlauf"},
         {"Warnung eins.", "Beschreibung zwei."},
         false,
         "5 Objekte (1 kB) aufräumen?",
         "Darunter nicht vorausgewählt: Logs, Verlauf. Darunter: B-Wissen, "
         "b-Wissen. Warnung eins. "
         "Beschreibung zwei. " +
             trash,
         "In den Papierkorb"},
        {"nothing", {}, {}, {}, {}, false, "0 Objekte (0 Byte) aufräumen?", trash, "In den Papierkorb"},
        {"one item", {}, {user}, {}, {}, false, "1 Objekt (1 kB) aufräumen?", trash, "In den Papierkorb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanupTexts::confirmationTitle(c.items), c.title);
        EXPECT_EQ(
            CleanupTexts::confirmationMessage(c.systemItems, c.items, c.unproposed, c.warnings, c.viaHelper),
            c.message);
        EXPECT_EQ(CleanupTexts::confirmButtonTitle(c.systemItems), c.button);
    }
}

TEST(CleanupModel, ConfirmationNamesWhatTheSheetShowsAndKeepsIt) {
    World world;
    auto model = world.model();
    scanned(*model);
    // Moves away from the preselection in both directions, so that the sheet has to follow the
    // current selection: log, leftover and system cache, but no user cache.
    model->toggle(named(*model, "logs"), true);
    model->toggle(named(*model, "system"), true);
    model->toggle(named(*model, "caches"), false);

    const ConfirmedAction action = model->confirmedClean(model->categories());
    const Confirmation& sheet = action.confirmation;
    // Built here with the same function and only the system item, so the command on the sheet must
    // cover that item and none of those meant for the Trash.
    const auto command = SystemRemoval::systemRemovalCommand(
        world.context, {named(*model, "system").items.front()}, std::nullopt, {});
    ASSERT_TRUE(command);
    EXPECT_EQ(sheet.command, QString::fromStdString(*command));
    EXPECT_TRUE(sheet.isDestructive);
    EXPECT_EQ(sheet.button(), QStringLiteral("Aufräumen, Systemobjekte endgültig löschen"));
    EXPECT_EQ(sheet.title(), CleanupTexts::confirmationTitle({named(*model, "logs").items.front(),
                                                              named(*model, "leftovers").items.front(),
                                                              named(*model, "system").items.front()}));
    // The system category is never "not proposed"; category warnings come before
    // finder descriptions.
    EXPECT_TRUE(sheet.message.startsWith("Darunter nicht vorausgewählt: Titel logs. Darunter: Projektwissen. "
                                         "Vorsicht mit Resten. 1 Rest wird "
                                         "entfernt. Objekte aus Systemordnern, hier 1 Objekt mit "))
        << sheet.message.toStdString();

    // Vezod Edav confirms its own categories only: the finder outside it is not
    // part of the sheet.
    const ConfirmedAction vezod = model->confirmedClean(model->vezodEdavCategories());
    // The search is case-sensitive and also matches "Resten", so it covers the finder's warning as
    // well as its description.
    EXPECT_FALSE(vezod.confirmation.message.contains("Rest")) << vezod.confirmation.message.toStdString();
}

TEST(CleanupModel, ConfirmedCleanTrashesRemovesSystemItemsRecordsOneEntryAndRescansAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    World world;
    // Started before the model is built, so that the context handed to the model already works
    // through the helper.
    const RunningHelper& helper = world.startHelper();
    ASSERT_TRUE(helper.ready()) << helper.errors();
    auto model = world.model();
    scanned(*model);

    model->toggle(named(*model, "system"), true);
    model->toggle(named(*model, "leftovers"), false);
    const ConfirmedAction action = model->confirmedClean(model->categories());
    EXPECT_TRUE(action.confirmation.message.contains("über den Helfer"));
    // What changes after the sheet opened does not change what it removes.
    model->setSelected({});
    action.run();
    // run() returns while the clean-up is still going on, so the result may only be read after the
    // wait below.
    EXPECT_TRUE(model->isActing());
    // The model counts as busy during a scan too, so this wait also covers the follow-up scan
    // whose categories are checked at the end.
    ASSERT_TRUE(settle(*model));

    ASSERT_TRUE(model->lastResult());
    const CleanupResult& result = *model->lastResult();
    const auto trashed = urls(result.trashed);
    // Compared as a set, because the order in which the items reach the Trash is not part of what
    // is tested.
    EXPECT_EQ(std::set<fs::path>(trashed.begin(), trashed.end()),
              (std::set<fs::path>{world.cacheA, world.cacheB}));
    EXPECT_EQ(urls(result.deleted), std::vector<fs::path>{world.systemCache});
    EXPECT_TRUE(result.isClean());
    EXPECT_TRUE(model->skippedCategories().isEmpty());
    // The helper is called a single time, for the system item; the user's caches do not need it.
    EXPECT_EQ(helper.runs(), 1);
    EXPECT_FALSE(present(world.cacheA));
    EXPECT_FALSE(present(world.systemCache));
    EXPECT_TRUE(present(world.leftover));
    for (const auto& url : {world.cacheA, world.cacheB}) {
        ASSERT_TRUE(result.trashLocations.contains(url));
        // The place is looked up from the result and not built from the name, since an item in the
        // Trash need not keep its name. The cache folder is moved as a whole, so its file is found
        // below the new place.
        const fs::path placed = result.trashLocations.at(url).url;
        EXPECT_EQ(placed.parent_path(), Trash::homeTrash(world.disk.homePath) / "files");
        EXPECT_TRUE(present(placed / "data"));
    }
    const auto entries = world.context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    // Two trashed caches and one deleted system cache share a single history entry.
    EXPECT_EQ(entries[0].items.size(), 3u);

    // The follow-up scan lists what is left and keeps the result visible.
    EXPECT_TRUE(model->hasResult());
    // "caches" and "system" are gone because nothing is left in them. "leftovers" remains because
    // it was deselected before the sheet was built.
    EXPECT_EQ(ids(model->categories()),
              (std::vector<std::string>{"logs", "browser", "leftovers", "tooling"}));
}

TEST(CleanupModel, NothingSelectedRunsNothing) {
    World world;
    auto model = world.model();
    scanned(*model);
    // Taken after the scan, so that any later reading of a process probe shows up as a difference
    // at the end.
    const int readings = world.counts.total();
    model->deselectAll();

    ConfirmationPrompt prompt;
    model->askToClean(&prompt);
    EXPECT_FALSE(prompt.isOpen());
    // Attached only now, so the busy changes of the scan above are not counted.
    QSignalSpy acting(model.get(), &CleanupModel::busyChanged);
    // Goes past the prompt and calls the clean-up itself, once through the confirmed action and
    // once directly with an empty list; both have to stop before any work starts.
    model->confirmedClean(model->categories()).run();
    model->clean({}, std::nullopt);
    EXPECT_FALSE(model->isBusy());
    // The condition is never true, so this waits out the full 200 ms and gives work that starts
    // late the time to show itself.
    QmlHarness::waitFor([] { return false; }, 200ms);

    EXPECT_EQ(acting.count(), 0);
    EXPECT_EQ(world.counts.total(), readings);
    EXPECT_FALSE(model->lastResult());
    // Not even an empty entry is recorded: the history file has not been created.
    EXPECT_FALSE(present(world.disk.historyFile));
    EXPECT_TRUE(present(world.cacheA));
}

TEST(CleanupModel, ItemsChangedSinceTheScanAreSkippedWithTheirCount) {
    World world;
    // A finder whose re-check says "changed" only the first time it is asked
    // about an item: asked once per item, the count and the removal agree.
    auto asked = std::make_shared<std::set<fs::path>>();
    // Records which items reach the finder's own removal step, after both the re-check and the
    // plan have taken out what changed.
    auto performed = std::make_shared<std::vector<ScanItem>>();
    JunkFinder flaky(
        "flaky", [] { return std::string("Wackel"); },
        [](const ScanContext&, std::stop_token) { return ScanCategory("flaky", "Wackel", "", true, {}); },
        [asked](const ScanContext&) {
            // insert reports true only for a new path, so the first question about "/f/1" is
            // answered with "changed" and a second one would be answered with "unchanged". Every
            // other path passes at once and is not recorded.
            return [asked](const fs::path& url) { return url != "/f/1" || !asked->insert(url).second; };
        },
        [](const ScanContext&, const std::vector<ScanItem>& items) {
            // The finder no longer finds the last of what it is handed.
            JunkFinder::PlannedRemoval planned{items, {}};
            // The re-check leaves "/f/2" and "/f/3", and the plan gives up the latter. Its path
            // has to be read before pop_back removes the item.
            planned.changed.push_back(planned.items.back().url());
            planned.items.pop_back();
            return planned;
        });
    // Replaces the removal, so the made-up "/f" paths are never looked for on the disk.
    flaky.perform = [performed](const ScanContext&, const std::vector<ScanItem>& items) {
        performed->insert(performed->end(), items.begin(), items.end());
        return CleanupResult();
    };
    const ScanCategory flakyCategory("flaky", "Wackel", "", true,
                                     {ScanItem("/f/1", 1), ScanItem("/f/2", 1), ScanItem("/f/3", 1)});

    auto model = world.model();
    scanned(*model);
    // A copy, so the clean-up below works from the state of the scan whatever the model does
    // afterwards.
    const ScanCategory caches = named(*model, "caches");
    // Both cache folders are held open now by a program; the rule leaves entries in use alone.
    auto rules = World::rules();
    // rules[0] is "caches"; the scan above ran with the rule as it was, so the items were listed
    // and are only held back by the check at removal.
    rules[0].skipsEntriesInUse = true;
    ProcessProbes holding = countingProbes(world.counts, std::set<std::string>{});
    // The open files lie inside the cache folders, while the items are the folders themselves: a
    // single open file has to hold back the whole entry.
    holding.pathsInUse = [a = world.cacheA, b = world.cacheB] {
        return std::optional<std::vector<std::string>>({(a / "data").string(), (b / "data").string()});
    };

    CleanupRun::Inputs inputs{.rules = rules,
                              .finders = {flaky},
                              .context = world.context,
                              .area = AppArea::systemJunk,
                              .probes = holding};
    const auto outcome = CleanupRun::perform({{caches, caches.items}, {flakyCategory, flakyCategory.items}},
                                             std::nullopt, inputs);

    // Both counts are 2 for different reasons: two folders in use, and for the finder one item
    // from the re-check plus one from the plan. Had "/f/1" been asked about twice, count and
    // removal would no longer agree.
    EXPECT_EQ(outcome.leftAlone,
              (std::vector<LeftAlone>{{"Titel caches", LeftAlone::Reason::changedSinceScan, 2, {}},
                                      {"Wackel", LeftAlone::Reason::changedSinceScan, 2, {}}}));
    EXPECT_EQ(CleanupTexts::notes(outcome.leftAlone),
              (QStringList{"Titel caches (2 Objekte sind in Benutzung oder haben "
                           "sich seit dem Scan geändert)",
                           "Wackel (2 Objekte sind in Benutzung oder haben sich "
                           "seit dem Scan geändert)"}));
    EXPECT_EQ(urls(*performed), std::vector<fs::path>{"/f/2"});
    EXPECT_EQ(asked->size(), 1u);
    EXPECT_TRUE(outcome.result.trashed.empty());
    EXPECT_TRUE(present(world.cacheA));
    // Nothing was trashed and the finder's removal returned an empty result, so no history is
    // written.
    EXPECT_FALSE(present(world.disk.historyFile));
}

TEST(CleanupModel, RunningToolsAndAppsKeepTheirCategories) {
    World world;
    world.disk.home.sizedFile("Library/Tool/cache", 100);
    const JunkRule twoTools =
        makeRule({.id = "tooling", .roots = {"Library/Tool"}, .requiresClosedTools = {"tool1", "tool2"}});
    // Both categories are built by hand without a blocked reason, as if nothing had been running
    // at the scan. The clean-up itself has to look at the running programs again.
    const ScanCategory tooling("tooling", "Werkzeug", "", true,
                               {ScanItem(world.disk.homePath / "Library/Tool/cache", 4096)});
    const ScanCategory browser("browser", "Verlauf", "", true, {ScanItem(world.browser, 4096)});

    struct Case {
        const char* name;
        std::optional<std::set<std::string>> commands;
        QStringList skipped;
    };
    // The tools are named in alphabetical order, and the verb follows their number. An unreadable
    // process list holds the category back just as a running tool does.
    const std::vector<Case> cases{
        {"both tools run", std::set<std::string>{"tool2", "tool1"}, {"Werkzeug (tool1, tool2 laufen)"}},
        {"one tool runs", std::set<std::string>{"tool2"}, {"Werkzeug (tool2 läuft)"}},
        {"process list unreadable", std::nullopt, {"Werkzeug (laufende Programme nicht lesbar)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // World::rules()[2] is the browser rule; together with the simulated running browser it
        // adds the same second note to each case.
        CleanupRun::Inputs inputs{.rules = {twoTools, World::rules()[2]},
                                  .finders = {},
                                  .context = world.context,
                                  .area = AppArea::systemJunk,
                                  .runningApps = {"com.example.browser"},
                                  .probes = countingProbes(world.counts, c.commands)};
        const auto outcome =
            CleanupRun::perform({{tooling, tooling.items}, {browser, browser.items}}, std::nullopt, inputs);
        EXPECT_EQ(CleanupTexts::notes(outcome.leftAlone), c.skipped + QStringList{"Verlauf (Browser läuft)"});
        EXPECT_TRUE(outcome.result.trashed.empty());
    }

    // Nothing runs: both go to the Trash.
    CleanupRun::Inputs quiet{.rules = {twoTools, World::rules()[2]},
                             .finders = {},
                             .context = world.context,
                             .area = AppArea::systemJunk,
                             .probes = countingProbes(world.counts, std::set<std::string>{})};
    const auto outcome =
        CleanupRun::perform({{tooling, tooling.items}, {browser, browser.items}}, std::nullopt, quiet);
    EXPECT_TRUE(outcome.leftAlone.empty());
    EXPECT_EQ(outcome.result.trashed.size(), 2u);
}

TEST(CleanupModel, LiveProbeHoldsBackTheWorkingFolderOfAnotherProcess) {
    cleanuptest::CleanupWorld world({});
    // Swaps the simulated apps for the real ones, since this test reads actual processes. The
    // empty probes are completed from them in the next line.
    world.context.runningApps = RunningApps::live();
    const ProcessProbes probes = ProcessProbes::completed({}, world.context.runningApps);
    const pid_t child = ::fork();
    if (child == 0) {
        // execl returns only on failure. Then, or when chdir fails, _exit ends the child at once,
        // so it neither carries on with the test nor runs the exit handlers of the test program.
        // The 30 seconds limit how long the child lives if the test itself is cut short.
        if (::chdir(world.cacheA.c_str()) == 0) ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // The child shows its new working folder and program once exec is done.
    const auto inUse = [&] {
        // Up to 400 tries with pauses of 5 ms give the child about two seconds. An unreadable list
        // ends the loop early, as waiting is not expected to change it. The list is taken while
        // the child is alive, so it stays usable after the kill.
        for (int i = 0; i < 400; ++i) {
            auto paths = probes.pathsInUse();
            if (!paths || std::find(paths->begin(), paths->end(), world.cacheA.string()) != paths->end())
                return paths;
            std::this_thread::sleep_for(5ms);
        }
        return probes.pathsInUse();
    }();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Process 1 may hide its files even from root; it never counts. Another of the user's own
    // processes that hides them does, and then everything is in use.
    if (!inUse) GTEST_SKIP() << "one of this user's processes hides its open files";

    auto rule = makeRule({.id = "caches", .roots = {"Library/Caches"}});
    rule.skipsEntriesInUse = true;
    // Gets the list read above as the paths in use, so the outcome no longer depends on the child,
    // which has ended by now.
    const JunkScanner scanner(world.context.home, world.context.systemRoot, std::chrono::system_clock::now(),
                              {}, std::set<std::string>{}, {}, inUse, std::set<std::string>{});
    const auto categories = scanner.scan({rule}, [](const std::string&) { return true; });
    ASSERT_EQ(categories.size(), 1u);
    // The child holds the cache folder only as its working folder and has no file open in it, yet
    // that is enough to leave the entry out; the other cache is listed as usual.
    EXPECT_EQ(urls(categories[0].items), std::vector<fs::path>{world.cacheB});
}

} // namespace
} // namespace kestrane::ui

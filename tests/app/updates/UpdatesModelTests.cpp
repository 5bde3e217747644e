// The updates page's model without a window: the check over the installed apps, the lists it
// derives from a report, single commands and the batch that can be stopped between two apps.
#include "tests/app/updates/UpdatesFixture.h"
#include "tests/support/gui/QmlHarness.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using testing::QmlHarness;
using updatestest::app;
using updatestest::available;
using updatestest::brewUpdate;
using updatestest::failed;
using updatestest::upgrade;
using updatestest::World;
using Outcome = UpdatesModel::Outcome;

// Also true at once when no check was started, so it proves an end, not a start.
bool checkEnds(UpdatesModel& model) {
    return QmlHarness::waitFor([&] { return !model.isRunning(); }, 20s);
}

// Starts a check, cancels it while the checker works, then lets the checker answer.
bool cancelWhileChecking(World& world, UpdatesModel& model) {
    // The count is taken first so that the wait below sees this check arrive, whatever ran before:
    // after one earlier check it waits for 2. Cancelling sooner could hit a check that has not
    // reached the checker yet.
    const std::size_t before = world.check->checks();
    world.check->hold(true);
    model.check();
    const bool started = QmlHarness::waitFor([&] { return world.check->checks() == before + 1; });
    model.cancel();
    // Released after the cancel, so the answer comes back to a model that no longer wants it. It
    // is released even if the check never arrived, or a late worker would stay blocked.
    world.check->hold(false);
    return started && checkEnds(model);
}

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& listed : apps)
        out.push_back(listed.name);
    return out;
}

// Goes through one model in sequence: a finished check, a cancelled one, and one refused while a
// command runs. The expected count of checks further down builds on all three.
TEST(UpdatesModel, ChecksTheAppsThatAreNotIgnoredAndKeepsTheReportOfACancelledCheck) {
    World world;
    world.tree.app("Applications", "Editor", "com.example.editor");
    world.tree.app("Applications", "Hidden", "com.example.hidden");
    world.ignoreList.add(IgnoredItem{IgnoreArea::updates, "com.example.hidden", "Hidden", "Programm"});
    // The same identifier ignored in another area does not count here.
    world.tree.app("Applications", "Viewer", "com.example.viewer");
    world.ignoreList.add(IgnoredItem{IgnoreArea::uninstaller, "com.example.viewer", "Viewer", ""});
    auto model = world.model();

    const UpdateReport first{{brewUpdate("Editor")}};
    world.check->answer(first);
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    // The model found the apps in the fixture folder itself. Of the three, Hidden is dropped by
    // its identifier in the updates area, while Viewer stays.
    EXPECT_EQ(names(world.check->lastApps()), (std::vector<std::string>{"Editor", "Viewer"}));
    ASSERT_TRUE(model->hasReport());
    EXPECT_EQ(*model->report(), first);

    // Cancelled while the checker works: the report stays.
    world.check->answer(UpdateReport{});
    // The checker now answers an empty report, so a result wrongly taken over would show as a
    // difference from the first.
    ASSERT_TRUE(cancelWhileChecking(world, *model));
    EXPECT_EQ(*model->report(), first);

    // While an update command runs a check starts nothing.
    model->performUpdate(upgrade("Editor"));
    // The held runner has not called back, so the upgrade started above still counts as running.
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    // The two are the first check and the cancelled one; the refused one never reached the
    // checker.
    EXPECT_EQ(world.check->checks(), 2u);
    world.runner.finish();

    // Without an ignore list every app is checked.
    auto unscoped = world.model(false);
    unscoped->check();
    ASSERT_TRUE(checkEnds(*unscoped));
    // Editor, Hidden and Viewer: the entries are still in the ignore list, but this model was
    // given no scope to read them with.
    EXPECT_EQ(world.check->lastApps().size(), 3u);
}

// Here no earlier report exists to fall back on, so the cancelled check must leave the model as if
// none had run.
TEST(UpdatesModel, AFirstCheckThatIsCancelledLeavesNoReport) {
    World world;
    auto model = world.model();
    ASSERT_TRUE(cancelWhileChecking(world, *model));
    EXPECT_FALSE(model->hasReport());
}

// The position of the command decides, not its presence: with a download behind it the update is
// installable, with opening the app in front of it it is not.
TEST(UpdatesModel, OnlyAnUpdateWhoseFirstActionIsACommandIsInstallable) {
    const CommandAction command = upgrade("Editor");
    struct Case {
        const char* name;
        std::vector<UpdateAction> actions;
        bool installable;
    };
    const std::vector<Case> cases{
        {"command", {RunCommand{command}}, true},
        {"command, then download", {RunCommand{command}, OpenDownload{"https://example.com/e.dmg"}}, true},
        {"open the app, then command", {OpenApp{"/Applications/Editor.app"}, RunCommand{command}}, false},
        {"store only", {OpenAppStore{"macappstore://apps.apple.com/app/id1"}}, false},
        {"no action", {}, false},
    };
    for (const Case& c : cases) {
        // Goes through availableUpdate(), the same optional a result hands out, rather than
        // building the update by hand.
        const auto update = available(app("Editor"), c.actions).availableUpdate();
        EXPECT_EQ(UpdatesModel::installableCommand(update).has_value(), c.installable) << c.name;
    }
    EXPECT_FALSE(UpdatesModel::installableCommand(std::nullopt));
}

// The report mixes the failures with apps that have no source and lists "App 10" before "app 9",
// so neither grouping nor order can come from the input by chance.
TEST(UpdatesModel, GroupsFailuresByReasonAndSortsNamesByTheirNumbers) {
    World world;
    auto model = world.model();
    // Before the first check there is no report, and the count is 0 rather than an error.
    EXPECT_EQ(model->unchecked(), 0);
    world.check->answer(UpdateReport{{
        failed(app("App 10"), UpdateSource::sparkle, "Feed nicht erreichbar."),
        {app("Tool"), NoUpdateSource{}},
        failed(app("Store App"), UpdateSource::appStore, "App Store antwortet nicht."),
        failed(app("app 9"), UpdateSource::sparkle, "Feed nicht erreichbar."),
        {app("Other"), NoUpdateSource{}},
        failed(app("App 2"), UpdateSource::homebrew, "Homebrew: kein Cask."),
    }});
    model->check();
    ASSERT_TRUE(checkEnds(*model));

    // Counts the apps without an update source, Tool and Other. The four failed ones are not part
    // of it.
    EXPECT_EQ(model->unchecked(), 2);
    const auto groups = model->failureGroups();
    ASSERT_EQ(groups.size(), 3u);
    // The source is put in front because the reason does not name it. The Homebrew reason below
    // already starts with its source and is not given a second prefix.
    EXPECT_EQ(groups[0].reason, "Sparkle: Feed nicht erreichbar.");
    // Sorted by number and without regard to case. Compared character by character, "App 10" would
    // come first, both for its capital letter and for 1 before 9.
    EXPECT_EQ(names(groups[0].apps), (std::vector<std::string>{"app 9", "App 10"}));
    // Positions in the report's results, in the order of the sorted apps: "app 9" stands at 3 and
    // "App 10" at 0. They must move together with the names.
    EXPECT_EQ(groups[0].indices, (std::vector<std::size_t>{3, 0}));
    // The message already names its source.
    EXPECT_EQ(groups[1].reason, "App Store antwortet nicht.");
    EXPECT_EQ(groups[2].reason, "Homebrew: kein Cask.");
}

// The selection is a set of app paths that may hold apps the report does not list. Selecting and
// deselecting touch the listed ones and leave the others alone.
TEST(UpdatesModel, SelectAllLeavesOutARunningCommandAndDeselectKeepsUnlistedApps) {
    World world;
    auto model = world.model();
    const UpdateCheckResult editor = brewUpdate("Editor");
    const UpdateCheckResult viewer = brewUpdate("Viewer");
    const UpdateCheckResult store =
        available(app("Store"), {OpenAppStore{"macappstore://x"}}, UpdateSource::appStore);
    world.check->answer(UpdateReport{{editor, viewer, store}});
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    EXPECT_TRUE(model->selected().empty());
    // Editor and Viewer. The store app has an update too, but its action opens the App Store and
    // is no command.
    ASSERT_EQ(model->installable().size(), 2u);

    const std::filesystem::path elsewhere = "/Applications/Gone.app";
    // The first path belongs to no app in the report, the second to one whose upgrade starts on
    // the next line.
    model->setSelected({elsewhere, viewer.id()});
    model->performUpdate(upgrade("Viewer"));
    model->deselectAll();
    EXPECT_EQ(model->selected(), std::set<std::filesystem::path>{elsewhere});
    model->selectAll();
    // Viewer is left out because its upgrade is still held by the runner; the unlisted path
    // survives both calls.
    EXPECT_EQ(model->selected(), (std::set<std::filesystem::path>{elsewhere, editor.id()}));
    // Two paths are selected, but just Editor is in the report, so the unlisted path never reaches
    // a batch.
    EXPECT_EQ(model->chosen().size(), 1u);

    // The same command again while it runs: refused, no result.
    bool ran = true;
    // Starts as true, so a false afterwards proves that the callback was called, and right away,
    // without the runner ending anything.
    model->performUpdate(upgrade("Viewer"), [&](bool answer) { ran = answer; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(model->results().empty());
    world.runner.finish(CommandResult(0, "ok"));
    EXPECT_EQ(world.runner.started.size(), 1u);
    // Results are kept under the command's id, not under the app's name or path.
    EXPECT_EQ(model->results().at("brew-upgrade-Viewer").output, "ok");

    // A single update's confirmation, and its action while a batch runs.
    const ConfirmedAction single = model->confirmed(upgrade("Editor"));
    EXPECT_EQ(single.confirmation.title(), "Editor aktualisieren");
    EXPECT_EQ(single.confirmation.button(), "Ausführen");
    EXPECT_EQ(single.confirmation.command, "/opt/homebrew/bin/brew upgrade --cask Editor");
    EXPECT_FALSE(single.confirmation.isDestructive);
    // Viewer's first run has ended, so the batch may start the same command a second time.
    model->updateSelection({{"Viewer", upgrade("Viewer")}});
    single.run();
    // Viewer twice and no Editor: the single action was confirmed before the batch began, yet it
    // is refused when it runs during it.
    EXPECT_EQ(world.runner.started, (std::vector<std::string>{"brew-upgrade-Viewer", "brew-upgrade-Viewer"}));
    world.runner.finish();
}

// Ignoring one app filters the whole report against the current list, so entries added from
// elsewhere take effect at the same moment.
TEST(UpdatesModel, IgnoringAnAppDropsEveryIgnoredAppFromTheReport) {
    World world;
    auto model = world.model();
    world.check->answer(UpdateReport{{brewUpdate("Editor"), brewUpdate("Viewer"), brewUpdate("Player")}});
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    // Ignored elsewhere since the check.
    world.ignoreList.add(IgnoredItem{IgnoreArea::updates, "com.example.Player", "Player", "Programm"});
    model->ignore(app("Editor"));
    // Of three results Editor goes because it was just ignored and Player because of the entry
    // above.
    ASSERT_EQ(model->report()->results.size(), 1u);
    EXPECT_EQ(model->report()->results[0].app.name, "Viewer");
    const auto items = world.ignoreList.items(IgnoreArea::updates);
    EXPECT_EQ(items.back(), (IgnoredItem{IgnoreArea::updates, "com.example.Editor", "Editor", "Programm"}));

    auto unscoped = world.model(false);
    unscoped->ignore(app("Viewer"));
    // Still Player and Editor: without an ignore scope, ignoring Viewer writes nothing to the
    // list.
    EXPECT_EQ(world.ignoreList.items(IgnoreArea::updates).size(), 2u);
}

// An app uninstalled since the check leaves the report, and with it the count of apps without an
// update source; the apps still there stay.
TEST(UpdatesModel, AnAppUninstalledSinceTheCheckLeavesTheReportAndItsCounts) {
    World world;
    InstalledApp tool = app("Tool");
    InstalledApp other = app("Other");
    // The made-up paths are replaced by real folders, because the model decides by what exists on
    // disk whether an app is still there.
    tool.url = world.tree.folder("Applications/Tool.app");
    other.url = world.tree.folder("Applications/Other.app");
    auto model = world.model();
    world.check->answer(UpdateReport{{{tool, NoUpdateSource{}}, {other, NoUpdateSource{}}}});
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    EXPECT_EQ(model->unchecked(), 2);
    // Kept for the failure message below, to show what the note said before the app went.
    const QString before = model->page().value(QStringLiteral("noSourceNote")).toString();

    std::filesystem::remove_all(tool.url);
    // Works on the report at hand without a new check. The count drops from 2 to 1, and the note
    // has to change to its singular wording with it.
    model->forgetRemovedApps();
    EXPECT_EQ(model->unchecked(), 1);
    EXPECT_EQ(model->page().value(QStringLiteral("noSourceNote")).toString(),
              QStringLiteral(
                  "1 Programm hat keine bekannte Update-Quelle; es aktualisiert sich selbst oder gar nicht."))
        << before.toStdString();
    ASSERT_EQ(model->report()->results.size(), 1u);
    EXPECT_EQ(model->report()->results[0].app.name, "Other");
}

// A stop does not break off the running command: Editor ends normally and counts as installed, and
// the request is honoured before the next app.
TEST(UpdatesModel, AStopDuringTheFirstOfThreeUpdatesStopsTheOthers) {
    World world;
    auto model = world.model();
    world.check->answer(UpdateReport{{brewUpdate("Editor"), brewUpdate("Viewer"), brewUpdate("Player")}});
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    model->selectAll();
    // The text is fixed before anything runs: one command per line, in the order of the report,
    // for the user to read before confirming.
    const ConfirmedAction batch = model->confirmedSelection();
    EXPECT_EQ(batch.confirmation.title(), "3 Updates installieren?");
    EXPECT_EQ(batch.confirmation.command,
              "/opt/homebrew/bin/brew upgrade --cask Editor\n/opt/homebrew/bin/brew upgrade --cask Viewer\n"
              "/opt/homebrew/bin/brew upgrade --cask Player");
    EXPECT_EQ(batch.confirmation.button(), "Aktualisieren");

    // Starts Editor alone. The other two wait for its callback, which the runner holds back.
    batch.run();
    EXPECT_TRUE(model->isUpdatingSelection());
    EXPECT_TRUE(model->isAreaActing());
    model->stopSelection();
    EXPECT_TRUE(model->stopRequested());
    // Ends Editor. Its callback finds the stop request, marks Viewer and Player as stopped and
    // closes the batch, all before this call returns.
    world.runner.finish();

    EXPECT_EQ(world.runner.started, std::vector<std::string>{"brew-upgrade-Editor"});
    EXPECT_EQ(model->lastBatch(), (std::vector<UpdatesModel::BatchEntry>{{"Editor", {Outcome::installed}},
                                                                         {"Viewer", {Outcome::stopped}},
                                                                         {"Player", {Outcome::stopped}}}));
    // Stopped updates count in the total but not as installed, and without a failure the advice to
    // quit the programs is missing.
    EXPECT_EQ(model->batchSummary(), "1 von 3 Updates installiert.");
    EXPECT_EQ(model->batchProblemTexts(),
              (QStringList{"Viewer: nicht ausgeführt, weil der Vorgang gestoppt wurde.",
                           "Player: nicht ausgeführt, weil der Vorgang gestoppt wurde."}));
    EXPECT_TRUE(model->selected().empty());
    EXPECT_FALSE(model->isUpdatingSelection());
    EXPECT_FALSE(model->stopRequested());

    // Without a batch a stop request is dropped.
    model->stopSelection();
    EXPECT_FALSE(model->stopRequested());
}

// Four entries go in and three come out: the second Editor has the same command as the first and
// is dropped, so it appears neither in the outcomes nor in the totals.
TEST(UpdatesModel, ABatchRunsEachCommandOnceAndSkipsOneAlreadyRunning) {
    World world;
    auto model = world.model();
    // Started from its own row before the batch.
    model->performUpdate(upgrade("Viewer"));
    model->updateSelection({{"Editor", upgrade("Editor")},
                            {"Editor again", upgrade("Editor")},
                            {"Viewer", upgrade("Viewer")},
                            {"Player", upgrade("Player")}});
    world.runner.finish(); // Viewer's own run
    // The oldest command left is the batch's Editor, since Viewer started before it. Its failure
    // does not end the batch: Player is started next.
    world.runner.finish(CommandResult(1, "Error: Editor läuft noch."));
    // A second batch while one runs is refused and keeps the outcomes so far.
    model->updateSelection({{"Other", upgrade("Other")}});
    // The third argument marks a run that was simulated. It exits with 0 but must not be counted
    // as installed.
    CommandResult simulated(0, "", true);
    world.runner.finish(simulated);

    // Viewer appears once, for its own run. That run had ended before the batch got past Editor,
    // yet the batch leaves it out: it was already running when the batch began.
    EXPECT_EQ(world.runner.started, (std::vector<std::string>{"brew-upgrade-Viewer", "brew-upgrade-Editor",
                                                              "brew-upgrade-Player"}));
    // Built by the same summary() the model reports, so the test does not depend on its wording.
    const std::string failure = CommandResult(1, "Error: Editor läuft noch.").summary("");
    EXPECT_EQ(model->lastBatch(),
              (std::vector<UpdatesModel::BatchEntry>{{"Editor", {Outcome::failed, failure}},
                                                     {"Viewer", {Outcome::alreadyRunning}},
                                                     {"Player", {Outcome::simulated}}}));
    EXPECT_EQ(model->batchSummary(),
              "0 von 3 Updates installiert. Prüfe, ob die betroffenen Programme beendet "
              "sind, und versuche es erneut.");
    // Two texts for three entries: the simulated Player is not installed, but it is no problem to
    // report either.
    EXPECT_EQ(model->batchProblemTexts(),
              (QStringList{QString::fromStdString("Editor konnte nicht aktualisiert werden: " + failure),
                           "Viewer: nicht ausgeführt, das Update lief schon über seinen eigenen Knopf."}));

    // Nothing to do: nothing changes.
    model->updateSelection({});
    // An empty batch must not wipe the outcomes of the last one, which the page still shows.
    EXPECT_EQ(model->lastBatch().size(), 3u);
}

TEST(UpdatesModel, BatchHeadlines) {
    using Entries = std::vector<UpdatesModel::BatchEntry>;
    const UpdatesModel::BatchOutcome installed{Outcome::installed};
    const UpdatesModel::BatchOutcome simulated{Outcome::simulated};
    struct Case {
        Entries batch;
        std::optional<QString> summary;
    };
    // No batch gives no headline, one or all installed have their own sentences, and anything else
    // falls back to the count. Two simulated updates give "0 von 2", without the advice that
    // follows a failure.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{{"A", installed}}, "Das Update ist installiert."},
        {{{"A", installed}, {"B", installed}, {"C", installed}}, "Alle 3 Updates sind installiert."},
        {{{"A", simulated}, {"B", simulated}}, "0 von 2 Updates installiert."},
    };
    World world;
    auto model = world.model();
    for (const Case& c : cases) {
        // Set directly, so the wording is tested without running commands. Neither installed nor
        // simulated entries leave a problem text.
        model->setLastBatch(c.batch);
        EXPECT_EQ(model->batchSummary(), c.summary) << c.batch.size();
        EXPECT_TRUE(model->batchProblemTexts().isEmpty());
    }
    world.check->answer(UpdateReport{{brewUpdate("Editor")}});
    model->check();
    ASSERT_TRUE(checkEnds(*model));
    model->selectAll();
    const ConfirmedAction one = model->confirmedSelection();
    // One update takes the singular in the title.
    EXPECT_EQ(one.confirmation.title(), "1 Update installieren?");
    EXPECT_EQ(one.confirmation.command, "/opt/homebrew/bin/brew upgrade --cask Editor");
}

} // namespace
} // namespace kestrane::ui

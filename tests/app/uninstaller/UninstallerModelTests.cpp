/*
 * Tests the uninstaller's model and its screen against temporary folders that stand in for the
 * home, the applications and the system root. World builds the files and scripted system answers,
 * then hands out a model that is already loaded or one that the screen loads itself. The model
 * tests choose apps and leftovers, then read the selection, the refusals or the request given to a
 * replaced removal routine; one test runs the real removal as another user. The screen tests find
 * QML items by object name, click them and compare what is shown with the model. Loading,
 * searching and removing finish through the event loop, so the tests wait for a state before they
 * check it.
 */
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/kit/IsolatedText.h"
#include "app/kit/RunningAppsSource.h"
#include "app/uninstaller/UninstallerModel.h"
#include "engine/foundation/UnicodeText.h"
#include "tests/engine/cleanup/ScriptedExtensionSystem.h"
#include "tests/fixtures/DockPlist.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using testing::QmlHarness;

// A launch job with only a label and a program. Both go into the XML unescaped, so they must not
// contain & or <. Whether the program lies inside an app's bundle decides if the job counts as
// that bundle's own.
std::string jobPlist(const std::string& label, const std::string& program) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>" + label +
           "</string><key>Program</key><string>" + program + "</string></dict></plist>";
}

// Installed apps over a fixture home and system root: "Example Notes" with leftovers of each
// marking (a cache, a browser profile, a job of its bundle and one of another program, a login
// item and a Dock tile), its sibling "Notizen", an Apple app and an app on the ignore list.
struct World {
    // The members build on each other in this order: the defaults file lies in the settings
    // folder, the ignore list writes to the defaults, and the context points into the tree. Moving
    // one above what it uses would read an object not yet constructed.
    MacTree tree;
    testing::TempDir settings{"settings"};
    UserDefaults defaults{settings.path() / "defaults.json"};
    IgnoreList ignoreList{defaults};
    std::shared_ptr<testing::ScriptedExtensionSystem> system =
        std::make_shared<testing::ScriptedExtensionSystem>();
    // Read through a callback that model() hands to the model, so a test can change it and then
    // make a new model.
    bool hidesApple = true;
    fs::path notes = tree.app("Applications", "Example Notes", "com.example.notes");
    // The three parts are the home, the folders searched for apps and the system root. All lie in
    // the temporary tree, so the machine's own apps and jobs do not enter the lists.
    ScanContext context = testing::fixtureContext({tree / "home", {tree / "Applications"}, tree / "root"});

    World() {
        tree.folder("home/Library");
        tree.folder("root/System/Library/LaunchDaemons");
        tree.folder("root/System/Library/LaunchAgents");
        tree.sizedFile("Applications/Example Notes.app/Contents/MacOS/Example Notes", 40960);
        tree.app("Applications", "Notizen", "com.example.notizen");
        // The odd capitals check that Apple's prefix is recognised in any case.
        tree.app("Applications", "Mail", "COM.APPLE.mail");
        // The bare id "com.apple" has nothing after the prefix and does not count as one of
        // Apple's, so this app stays in the list even while Apple's are hidden.
        tree.app("Applications", "Apple Tool", "com.apple");
        tree.app("Applications", "Ignored", "com.example.ignored");
        // The bundle id is the key under which the list remembers an app, and the area limits the
        // entry to the uninstaller.
        ignoreList.add(IgnoredItem{IgnoreArea::uninstaller, "com.example.ignored", "Ignored", ""});
        tree.sizedFile("home/Library/Caches/com.example.notes/data", 8192);
        // A leftover with content of its own that is not preselected: the profiles.ini beside the
        // data marks the folder as a browser profile. Its 4096 bytes must therefore be missing
        // from the app's total.
        tree.sizedFile("home/Library/Application Support/com.example.notes.web/data", 4096);
        tree.file("home/Library/Application Support/com.example.notes.web/profiles.ini");
        // The program lies in the bundle, so this job is chosen along with the app.
        tree.file("root/Library/LaunchDaemons/com.example.notes.agent.plist",
                  jobPlist("com.example.notes.agent", (notes / "Contents/MacOS/Example Notes").string()));
        // Named like the app but running a program elsewhere, so this job is listed and left
        // unchosen.
        tree.file("root/Library/LaunchDaemons/com.example.notes.other.plist",
                  jobPlist("com.example.notes.other", "/usr/bin/true"));
        // The login item and the Dock tile both point to the bundle's path; that path, not the
        // name, is also what their leftover ids are built from.
        system->loginItemReads = {
            std::vector<LoginItem>{LoginItem{notes.string(), "Example Notes", false, 1}}};
        system->dock =
            testing::dockBytes(testing::dockPlist({testing::dockFileTile(testing::dockFileURL(notes))}, {}));
        context.extensionSystem = system;
        // Nothing creates a tool at this path, so the model has to report that its Spotlight
        // search is incomplete.
        context.spotlightTool = tree / "no-spotlight";
    }

    // A model for the screen, which loads it itself; lives as long as the world.
    UninstallerModel& screenModel() {
        // A second call destroys the model made by the first, so a screen must not still be
        // showing it.
        screen = std::make_unique<UninstallerModel>(
            context, nullptr, IgnoreScope{&ignoreList, IgnoreArea::uninstaller}, [] { return true; },
            nullptr);
        return *screen;
    }
    // Declared after the context and the ignore list, so it is destroyed before them; the model
    // holds a pointer to that list.
    std::unique_ptr<UninstallerModel> screen;

    // A model that has already loaded its apps. It keeps pointers to this world's ignore list and
    // to the world itself, so the world must outlive it; the tests declare the world first for
    // that reason.
    std::unique_ptr<UninstallerModel> model() {
        auto made = std::make_unique<UninstallerModel>(
            context, nullptr, IgnoreScope{&ignoreList, IgnoreArea::uninstaller},
            [this] { return hidesApple; }, nullptr);
        made->load();
        // EXPECT and not ASSERT, because an ASSERT cannot leave a function that returns a value.
        // After a timeout the model is still returned and the test goes on with the failure
        // recorded.
        EXPECT_TRUE(QmlHarness::waitFor([&] { return made->hasLoaded() && !made->isRunning(); },
                                        std::chrono::seconds(20)));
        return made;
    }
};

// The screen over `model` in a window of 1000 by 640, the smallest the app opens.
QQuickItem* showScreen(QmlHarness& harness, UninstallerModel& model) {
    // Null when the QML could not be shown, which callers check before they look for items below
    // the root.
    if (!harness.show(QStringLiteral("import Kestrane.Uninstaller\nUninstallerView {}"),
                      {{QStringLiteral("model"), QVariant::fromValue(&model)}}, QSize(1000, 640)))
        return nullptr;
    return qobject_cast<QQuickItem*>(harness.root());
}

// The screen once its model has loaded the apps.
QQuickItem* showLoadedScreen(QmlHarness& harness, UninstallerModel& model) {
    QQuickItem* root = showScreen(harness, model);
    // Also waits until nothing is running, so that a click does not meet a list still being
    // filled.
    if (root == nullptr || !QmlHarness::waitFor([&] { return model.hasLoaded() && !model.isRunning(); },
                                                std::chrono::seconds(30)))
        return nullptr;
    return root;
}

// Chooses "Example Notes" in the list and waits for its leftovers.
bool chooseNotes(QmlHarness& harness, QQuickItem* root, UninstallerModel& model) {
    // The row must exist, so no filter may hide the app when this is called.
    harness.click(QmlHarness::itemBelow(root, QStringLiteral("appRow_Example Notes")));
    // Both conditions are needed: before the click takes effect no search is running either, and
    // the second condition alone would hold at once.
    return QmlHarness::waitFor([&] { return model.selectedApp() && !model.isFindingLeftovers(); },
                               std::chrono::seconds(20));
}

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> found;
    for (const InstalledApp& app : apps)
        found.push_back(app.name);
    return found;
}

// Null when no app has the name. The pointer leads into the list that apps() hands out, so callers
// copy the app straight away, before a reload or ignoring an app can change that list.
const InstalledApp* named(const UninstallerModel& model, const std::string& name) {
    for (const InstalledApp& app : model.apps())
        if (app.name == name) return &app;
    return nullptr;
}

// Hidden apps are missing from the list but remain among the installed bundle ids, so the model
// can still tell that they are installed. The second half loads again with Apple's apps shown.
TEST(UninstallerModel, LoadLeavesOutIgnoredAndAppleAppsButKnowsThemAndMeasuresTotals) {
    World world;
    auto model = world.model();
    EXPECT_EQ(names(model->apps()), (std::vector<std::string>{"Apple Tool", "Example Notes", "Notizen"}));
    for (const char* id : {"com.example.ignored", "COM.APPLE.mail", "com.example.notes"})
        EXPECT_TRUE(model->installedBundleIDs().contains(id)) << id;
    EXPECT_FALSE(model->spotlightIsComplete());

    const InstalledApp notes = *named(*model, "Example Notes");
    // The totals arrive together, not in one queued call per app.
    std::set<std::size_t> seen;
    QObject::connect(&*model, &UninstallerModel::totalsChanged,
                     [&] { seen.insert(model->totalSizes().size()); });
    // Three totals, one for each listed app; hidden apps are not measured here.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return model->totalSizes().size() == 3; }, std::chrono::seconds(20)));
    EXPECT_FALSE(seen.contains(1) || seen.contains(2));
    // The cache is preselected; the browser profile and the system job are not.
    EXPECT_EQ(model->totalSize(notes), notes.size + 8192);

    // Showing Apple's apps brings back Mail alone: the ignored app stays out, because the ignore
    // list is applied independently of this switch.
    world.hidesApple = false;
    model = world.model();
    EXPECT_EQ(names(model->apps()),
              (std::vector<std::string>{"Apple Tool", "Example Notes", "Mail", "Notizen"}));
}

TEST(UninstallerModel, NameFilterFoldsCaseAndKeepsDiacritics) {
    // Each case is a name, a filter and whether they match. An empty filter matches. "STRASSE"
    // finds "Straße" only by full case folding, where ß becomes ss; plain lower case would give
    // "strasse" against "straße" and miss it. "apf" must not find "Äpfel", as the umlaut is a
    // different letter. The last case looks like a bundle id and fails, because only the name is
    // searched.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"Notizen", "NOTIZ", true},        {"Notizen", "", true},  {"Example Notes", " ", true},
        {"Straße", "STRASSE", true},       {"Äpfel", "äpf", true}, {"Äpfel", "apf", false},
        {"Notizen", "com.example", false},
    };
    for (const auto& [name, filter, matches] : cases)
        EXPECT_EQ(UninstallerModel::nameMatches(name, filter), matches) << name << " / " << filter;
}

// Follows one selection through the changes of mode. The job of the bundle, the login item and the
// Dock tile leave the choice when the app stays and return when it goes, while the cache stays
// chosen in both modes.
TEST(UninstallerModel, SelectingPreselectsAndTheModeCarriesAppOnlyLeftoversAndBundleJobs) {
    World world;
    auto model = world.model();
    const InstalledApp notes = *named(*model, "Example Notes");
    bool done = false;
    // The second argument starts the selection as an uninstall when false and as a reset when
    // true. The callback reports that the search for leftovers has ended.
    model->select(notes, false, [&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, std::chrono::seconds(20)));
    EXPECT_FALSE(model->isFindingLeftovers());

    const fs::path root = world.tree.root();
    // An id is the kind of leftover, a colon and the path. The login item and the Dock tile share
    // the app's path, so only the kind keeps them apart.
    const std::string cache = "file:" + (root / "home/Library/Caches/com.example.notes").string();
    const std::string profile =
        "file:" + (root / "home/Library/Application Support/com.example.notes.web").string();
    const std::string job =
        "systemFile:" + (root / "root/Library/LaunchDaemons/com.example.notes.agent.plist").string();
    const std::string other =
        "systemFile:" + (root / "root/Library/LaunchDaemons/com.example.notes.other.plist").string();
    const std::string login = "loginItem:" + notes.url.string();
    const std::string dock = "dockTile:" + notes.url.string();
    const auto listed = model->listedLeftoverIDs();
    for (const std::string& id : {cache, profile, job, other, login, dock})
        EXPECT_TRUE(listed.contains(id)) << id;
    // The Dock tile comes last in the list; the screen test relies on this when it reads the last
    // row.
    EXPECT_EQ(model->leftovers().back().id(), dock);
    EXPECT_EQ(model->bundleJobs(), (std::set<std::string>{job}));
    // Four of the six are preselected. The profile and the job with a program elsewhere are listed
    // only, for the user to decide.
    EXPECT_EQ(model->selectedLeftovers(), (std::set<std::string>{cache, job, login, dock}));

    model->setRemovesApp(false);
    EXPECT_EQ(model->selectedLeftovers(), (std::set<std::string>{cache}));
    // Choosing them by hand must have no effect while the app stays, or a reset could take away
    // the login item or the Dock tile of an app that is still installed.
    for (const Leftover& leftover : model->leftovers())
        if (leftover.goesOnlyWithApp()) model->setChosen(leftover, true);
    EXPECT_EQ(model->selectedLeftovers(), (std::set<std::string>{cache}));
    // Going back to the uninstall restores the choice, although the three were not chosen in
    // between.
    model->setRemovesApp(true);
    EXPECT_EQ(model->selectedLeftovers(), (std::set<std::string>{cache, job, login, dock}));

    model->deselectAllLeftovers();
    EXPECT_TRUE(model->selectedLeftovers().empty());
    model->selectAllLeftovers();
    // Choosing all still passes over both system jobs, even the bundle's own that was preselected
    // before, and the browser profile.
    EXPECT_EQ(model->selectedLeftovers(), (std::set<std::string>{cache, login, dock}));

    // A reset selection lists the login item and the Dock tile but chooses neither.
    done = false;
    // Selecting the same app again starts afresh: the choice made above does not carry over, and
    // the mode becomes a reset.
    model->select(notes, true, [&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, std::chrono::seconds(20)));
    EXPECT_FALSE(model->removesApp());
    EXPECT_EQ(model->selectedLeftovers(), (std::set<std::string>{cache}));

    // A reset cannot start with nothing chosen, an uninstall can; neither while a confirmation is
    // being prepared.
    EXPECT_TRUE(model->canStart(false));
    model->deselectAllLeftovers();
    EXPECT_FALSE(model->canStart(false));
    model->setRemovesApp(true);
    // Changing to the uninstall can bring leftovers back into the choice, so they are cleared
    // again to reach the case of an app with nothing else chosen.
    model->deselectAllLeftovers();
    // The app itself is something to remove, so an empty choice of leftovers is enough here.
    EXPECT_TRUE(model->canStart(false));
    EXPECT_FALSE(model->canStart(true));
}

// Two selections are started without waiting between them. The answer for the first app must not
// replace the second's, whichever search ends first.
TEST(UninstallerModel, TheLastSelectionWinsAndIgnoringClearsIt) {
    World world;
    auto model = world.model();
    const InstalledApp notes = *named(*model, "Example Notes");
    const InstalledApp notizen = *named(*model, "Notizen");
    bool first = false, second = false;
    model->select(notes, false, [&] { first = true; });
    model->select(notizen, false, [&] { second = true; });
    // Waits for both callbacks, since the superseded selection reports its end as well. Checking
    // after the second alone could miss a late answer from the first.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return first && second; }, std::chrono::seconds(20)));
    EXPECT_EQ(model->selectedApp(), notizen);
    // The two bundle ids differ after "com.example.not", so no leftover of Notizen can contain the
    // text searched for here.
    for (const Leftover& leftover : model->leftovers())
        EXPECT_EQ(leftover.id().find("com.example.notes"), std::string::npos) << leftover.id();

    // Ignoring the app a second time, when it is already out of the list, must not add a second
    // entry.
    model->ignore(notizen);
    model->ignore(notizen);
    EXPECT_FALSE(model->selectedApp());
    // Ignoring takes effect on the list at once, with no reload in between.
    EXPECT_EQ(names(model->apps()), (std::vector<std::string>{"Apple Tool", "Example Notes"}));
    EXPECT_EQ(std::count_if(world.ignoreList.items().begin(), world.ignoreList.items().end(),
                            [](const IgnoredItem& item) { return item.key == "com.example.notizen"; }),
              1);
}

// An app with a filtering system extension leaves only through Finder. Where Finder cannot be
// asked, the app's note says so on selection and the uninstall stops there, before any
// confirmation; keeping the app, its leftovers may still go.
TEST(UninstallerModel, AnAppWithASystemExtensionIsNotOfferedWhereFinderCannotBeAsked) {
    for (const bool finder : {false, true}) {
        SCOPED_TRACE(finder);
        // A new world for each turn, so the second starts with neither the model nor the files of
        // the first.
        World world;
        const fs::path guard = world.tree.app("Applications", "Guard", "com.example.guard");
        // The fixture takes paths relative to the tree, while app() returned an absolute one. The
        // NetworkExtension key is what makes this extension a filtering one.
        world.tree.plist(
            fs::relative(guard / "Contents/Library/SystemExtensions/a.systemextension/Contents/Info.plist",
                         world.tree.root()),
            {{"NetworkExtension", "x"}});
        // Set before the model is made, because the model is constructed from the context. The
        // flag is captured by value, so the answer does not depend on the loop variable.
        world.context.finderAnswers = [finder] { return finder; };
        auto model = world.model();
        const InstalledApp app = *named(*model, "Guard");
        bool done = false;
        model->select(app, false, [&] { done = true; });
        ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, std::chrono::seconds(20)));
        const QString refusal = QString::fromUtf8(
            "Guard bringt eine Systemerweiterung für VPN oder Netzwerkfilter mit. Eine solche App lässt sich "
            "nur über den Finder entfernen, damit das System ihre Erweiterung beendet; den Finder gibt es "
            "auf diesem System nicht, daher deinstalliert Kestrane Guard hier nicht. Ihre Reste lassen sich "
            "entfernen, wenn die App bleibt.");
        // The comparison must be true exactly when Finder is absent, so one line covers both
        // turns: with Finder the note may be anything but this refusal.
        EXPECT_EQ(model->vendorNote() == refusal, !finder) << model->vendorNote().toStdString();

        ConfirmationPrompt prompt;
        model->askToUninstall(&prompt);
        if (finder) {
            EXPECT_FALSE(model->message());
            // With Finder the request goes through to the sheet, which opens only after it has
            // been prepared, hence the wait.
            EXPECT_TRUE(QmlHarness::waitFor([&] { return prompt.isOpen(); }, std::chrono::seconds(20)));
            continue;
        }
        EXPECT_EQ(model->messageText(), refusal);
        // Checked without waiting: the refusal is given within the call itself, so not even the
        // preparation may have begun.
        EXPECT_FALSE(prompt.isOpen() || prompt.isPreparing());
        // Keeping the app, the confirmation is reached.
        model->setRemovesApp(false);
        model->askToUninstall(&prompt);
        EXPECT_FALSE(model->message());
    }
}

// What the removal routine receives for an uninstall and for a reset of the same choice, and what
// the model does with its answer.
TEST(UninstallerModel, UninstallAndResetHandTheRoutineTheirRequests) {
    World world;
    auto model = world.model();
    std::vector<ScanContextRemoval::Request> requests;
    std::optional<std::string> refusal;
    // Stands in for the removal: it records each request and removes nothing. The refusal is
    // captured by reference, so setting it further down changes the answer of later runs.
    model->setRemove([&](const ScanContext&, const ScanContextRemoval::Request& request) {
        requests.push_back(request);
        CleanupResult result;
        result.appRefusal = refusal;
        return result;
    });
    const InstalledApp notes = *named(*model, "Example Notes");
    bool done = false;
    model->select(notes, false, [&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, std::chrono::seconds(20)));
    // A copy of the choice, used again for the reset below. The four are the cache, the bundle's
    // job, the login item and the Dock tile.
    const std::vector<Leftover> chosen = model->chosenLeftovers();
    ASSERT_EQ(chosen.size(), 4u);

    // Runs the removal and waits for the callback and also for the model to come to rest, because
    // the apps are loaded again after a run and the next step needs that list.
    auto run = [&](bool removingApp, std::vector<Leftover> leftovers) {
        bool over = false;
        model->uninstall(notes, removingApp, std::move(leftovers), {}, "rm -rf …", std::nullopt,
                         [&] { over = true; });
        EXPECT_TRUE(QmlHarness::waitFor([&] { return over && !model->isActing() && !model->isRunning(); },
                                        std::chrono::seconds(20)));
    };
    run(true, chosen);
    ASSERT_EQ(requests.size(), 1u);
    // A reference into the vector of requests. The next run may move its elements, so it must not
    // be used after that.
    const auto& uninstall = requests.back();
    // The four choices are split by kind: the app and the cache become items, the job a system
    // item, and the login item and Dock tile become paths for their own steps. The app comes first
    // in the items.
    ASSERT_EQ(uninstall.items.size(), 2u);
    EXPECT_EQ(uninstall.items[0].url(), notes.url);
    EXPECT_EQ(uninstall.items[0].size(), notes.size);
    EXPECT_EQ(uninstall.items[1].url(), chosen[0].item.url());
    // Each goes as its listing met it.
    ASSERT_TRUE(notes.identity && notes.identity->folder && chosen[0].item.identity());
    EXPECT_EQ(uninstall.items[0].identity(), notes.identity);
    EXPECT_EQ(uninstall.items[1].identity(), chosen[0].item.identity());
    ASSERT_EQ(uninstall.systemItems.size(), 1u);
    EXPECT_TRUE(uninstall.systemItems[0].identity());
    EXPECT_EQ(uninstall.area, AppArea::uninstaller);
    EXPECT_EQ(uninstall.subject, "Example Notes");
    // The command has to arrive letter for letter as it was confirmed, even where it is not a
    // command that could run.
    EXPECT_EQ(uninstall.confirmedSystemCommand, "rm -rf …");
    EXPECT_EQ(uninstall.removingLoginItemOf, std::vector<fs::path>{notes.url});
    EXPECT_EQ(uninstall.removingDockTileOf, std::vector<fs::path>{notes.url});
    EXPECT_EQ(uninstall.unregisteringAppsOf, std::vector<fs::path>{notes.url});
    // Naming the app here asks the routine to move it before the rest; a reset leaves this empty.
    EXPECT_EQ(uninstall.movingAppFirst, notes.url);
    EXPECT_FALSE(uninstall.movingThroughFinder);
    EXPECT_TRUE(uninstall.experimental.empty() && uninstall.held.empty());
    // The app is gone, so nothing stays selected, while the result stays for the screen to show.
    EXPECT_FALSE(model->selectedApp());
    EXPECT_TRUE(model->lastResult().has_value());

    // A reset never carries the app, its login item or its Dock tile, keeps the app selected and
    // searches it again.
    done = false;
    model->select(notes, true, [&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, std::chrono::seconds(20)));
    // Passes the choice of the uninstall on purpose, with job, login item and Dock tile still in
    // it: the model itself has to drop what does not belong to a reset.
    run(false, chosen);
    const auto& reset = requests.back();
    ASSERT_EQ(reset.items.size(), 1u);
    EXPECT_EQ(reset.items[0].url(), chosen[0].item.url());
    EXPECT_TRUE(reset.removingLoginItemOf.empty() && reset.removingDockTileOf.empty() &&
                reset.unregisteringAppsOf.empty() && !reset.movingAppFirst);
    // A reset searches the app's leftovers again after the run, so the selection is complete only
    // once that search has ended.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !model->isFindingLeftovers(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model->selectedApp(), notes);
    EXPECT_FALSE(model->removesApp());
    EXPECT_FALSE(model->leftovers().empty());

    // The app stayed installed: nothing else counts, the earlier result stays.
    refusal = "Abgebrochen: Example Notes bleibt installiert.";
    model->select(notes, false, [&] { done = true; });
    run(true, chosen);
    EXPECT_EQ(model->message(),
              "Abgebrochen: Example Notes bleibt installiert. Kestrane hat keine Reste entfernt.");

    // Experimental items are handed over, and the ones a launch job names are held.
    Leftover folder{ScanItem(world.tree.folder("home/.examplenotes"), 0), "r"};
    folder.isExperimental = true;
    // The job's program lies inside the folder, so moving the folder away would take the program
    // from a job that still exists. The folder is therefore also handed over as held.
    world.tree.file("home/Library/LaunchAgents/keep.plist",
                    jobPlist("keep", (world.tree / "home/.examplenotes/run").string()));
    run(false, {folder});
    EXPECT_EQ(requests.back().experimental, std::vector<fs::path>{folder.item.url()});
    ASSERT_EQ(requests.back().held.size(), 1u);
    EXPECT_EQ(requests.back().held[0].url(), folder.item.url());
}

// A program of the user's from inside the bundle refuses both; nothing reaches the routine.
TEST(UninstallerModel, AProgramRunningFromTheBundleRefusesTheRun) {
    World world;
    world.tree.folder("Applications/Example Notes.app/Contents/Helpers");
    // A copy of sleep under the bundle gives a process whose program path lies inside the app,
    // without the app itself running.
    fs::copy_file("/bin/sleep", world.notes / "Contents/Helpers/sync");
    auto model = world.model();
    const InstalledApp notes = *named(*model, "Example Notes");
    // Nothing runs yet, which shows that the refusal below comes from the process and not from the
    // bundle's content.
    EXPECT_EQ(model->stillRunning(notes, false, std::nullopt), std::nullopt);

    // The child becomes the copied program for 30 seconds, so it ends by itself should an
    // assertion leave the test early.
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string program = (world.notes / "Contents/Helpers/sync").string();
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Between fork and exec the child still runs the test's own program, so the check is repeated
    // until the new path shows up.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return model->stillRunning(notes, false, std::nullopt).has_value(); }));
    const std::string text =
        "Ein Programm aus Example Notes läuft noch im Hintergrund, etwa ein Hilfsdienst. "
        "Beende es zuerst, zum Beispiel in der Aktivitätsanzeige.";
    EXPECT_EQ(model->stillRunning(notes, false, std::nullopt), text);
    // The user's own process stops the uninstall and the reset alike, unlike one of another user.
    EXPECT_EQ(model->stillRunning(notes, true, std::nullopt), text);
    int calls = 0;
    model->setRemove([&](const ScanContext&, const ScanContextRemoval::Request&) {
        ++calls;
        return CleanupResult{};
    });
    bool over = false;
    // The callback must come even when the run is refused, or whoever waits for it would wait
    // without end. The count of calls then shows that the routine was not reached.
    model->uninstall(notes, true, {}, {}, std::nullopt, std::nullopt, [&] { over = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return over && !model->isRunning(); }, std::chrono::seconds(20)));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(model->message(), text);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Another user's program from inside the bundle (a daemon started for everyone): a reset goes
// ahead, an uninstall only when the run stops an all-users job with that program; an unreadable
// process table leaves the question open.
TEST(UninstallerModel, RunningChecksOverAnotherUsersProcessAndAnUnreadableTable) {
    // Root is needed to start a process as another user.
    KESTRANE_REQUIRE_ROOT();
    World world;
    const fs::path program = world.notes / "Contents/Helpers/sync";
    world.tree.folder("Applications/Example Notes.app/Contents/Helpers");
    fs::copy_file("/bin/sleep", program);
    // nobody must reach the program through every folder above it.
    for (fs::path folder = program.parent_path(); folder != folder.root_path();
         folder = folder.parent_path()) {
        ::chmod(folder.c_str(), 0755);
        // Ends at the tree's own folder after opening it, so nothing above the fixture changes its
        // mode.
        if (folder == world.tree.root()) break;
    }
    auto model = world.model();
    const InstalledApp notes = *named(*model, "Example Notes");

    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/usr/sbin/runuser", "runuser", "-u", "nobody", "--", program.c_str(), "30",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Asks about an uninstall, since a reset does not mind another user's process and would give
    // no sign that the program has started.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return model->stillRunning(notes, true, std::nullopt).has_value(); }));
    const std::string background = "Ein Programm aus Example Notes läuft noch im Hintergrund, etwa ein "
                                   "Hilfsdienst. Beende es zuerst, zum Beispiel in der Aktivitätsanzeige.";
    // Builds the promise that the run will stop a job with this program. The path is resolved
    // because the process table knows a program by its real path, which differs if the temporary
    // folder is reached through a link.
    auto stop = [&](LaunchItem::Scope scope) {
        return std::vector<PromisedStop>{
            PromisedStop{LaunchItem{world.tree / "root/Library/LaunchDaemons/x.plist", "x",
                                    fs::canonical(program).string(), scope},
                         std::nullopt}};
    };
    // Each case is whether the app goes, which jobs the run will stop and the expected refusal.
    // Stopping a daemon or an agent for all users lifts the refusal, as such a job can account for
    // another user's process. A job of the user's own cannot, so with the scope user the
    // background text stays.
    const std::vector<std::tuple<bool, std::optional<std::vector<PromisedStop>>, std::optional<std::string>>>
        cases = {
            {false, std::nullopt, std::nullopt},
            {true, std::nullopt, background},
            {true, stop(LaunchItem::Scope::daemon), std::nullopt},
            {true, stop(LaunchItem::Scope::allUsersAgent), std::nullopt},
            {true, stop(LaunchItem::Scope::user), background},
        };
    for (const auto& [removing, stopping, expected] : cases)
        EXPECT_EQ(model->stillRunning(notes, removing, stopping), expected)
            << removing << " " << (stopping ? static_cast<int>(stopping->front().item.scope) : -1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    RunningAppsSource::Services unreadable;
    // An empty optional means that the table could not be read, whereas an empty list would mean
    // that nothing runs. The two must not be mixed up, or a failed read would let the run go
    // ahead.
    unreadable.listPaths = [] { return std::optional<std::vector<std::string>>(); };
    unreadable.listOwnPaths = [](const fs::path&) { return std::optional<std::vector<std::string>>(); };
    RunningAppsSource blind(world.context, unreadable);
    UninstallerModel blindModel(world.context, &blind, std::nullopt, {}, nullptr);
    // Even the reset is refused here: without the table the model cannot tell whose programs are
    // running.
    EXPECT_EQ(
        blindModel.stillRunning(notes, false, std::nullopt),
        "Die laufenden Programme lassen sich gerade nicht lesen, daher ist unklar, ob etwas aus Example "
        "Notes läuft. Kestrane deinstalliert erst, wenn das feststeht; versuche es gleich noch einmal. "
        "Bleibt das so, starte Kestrane neu.");
}

// The app's name is set apart from each refusal about it: a right-to-left mark in it must not turn
// the rest of the sentence around.
TEST(UninstallerModel, ARunningAppsNameIsSetApartInTheRefusal) {
    World world;
    // U+202E is the right-to-left override, which turns around the text after it. The app is built
    // by hand, so the name keeps the character that the catalog would drop.
    InstalledApp app{world.notes, "Notes\u202Eetov", "com.example.notes"};
    const std::string shown = UnicodeText::isolated(app.name);
    // If setting the name apart changed nothing, finding it in the refusal would prove nothing.
    ASSERT_NE(shown, app.name);
    const std::string inside = (world.notes / "Contents/MacOS/Example Notes").string();
    // One case for each way to a refusal: the app is running by its bundle id, a program from its
    // bundle is running, or the table cannot be read. Each has its own sentence, and each sentence
    // must set the name apart.
    const struct {
        const char* what;
        std::vector<RunningApplication> apps;
        std::optional<std::vector<std::string>> paths;
    } cases[] = {
        {"app", {RunningApplication{.pid = 1, .bundleID = app.bundleID}}, std::vector<std::string>{}},
        {"program", {}, std::vector<std::string>{inside}},
        {"unreadable", {}, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        RunningAppsSource::Services services;
        services.applications = [&] { return each.apps; };
        // Both lists give the same answer, so the case does not depend on whether the model asks
        // about all processes or the user's own.
        services.listPaths = [&] { return each.paths; };
        services.listOwnPaths = [&](const fs::path&) { return each.paths; };
        RunningAppsSource running(world.context, services);
        UninstallerModel model(world.context, &running, std::nullopt, {}, nullptr);
        const auto refusal = model.stillRunning(app, true, std::nullopt);
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(shown), std::string::npos) << *refusal;
    }
}

// The removal's own text for an entry that is not the one the listing met.
std::string changedText(const std::string& name) {
    // Takes the name as it stands on disk, so the app appears as "Foo.app" and the leftover as its
    // folder name. The comparison is exact, quotation marks included.
    return "„" + name +
           "“ konnte nicht in den Papierkorb gelegt werden: Das Objekt hat sich seit dem Scan geändert.";
}

// An app and its leftover as the screen lists them; then, before the confirmation, another hand
// changes what stands at their names: `~/Applications` becomes a link to another account's shared
// folder that holds an app of the same name, and the leftover's own name is given to that account's
// folder. The uninstall and the reset, run by a user who is not root with exactly the request the
// confirmation builds, refuse with the removal's text for a changed item, and nothing of the other
// account moves.
TEST(UninstallerModel, WhatStandsAtAListedNameSinceTheListingIsRefusedAsChangedAsRoot) {
    // Root prepares folders of two owners and then drops to the other user for the removal. Root
    // itself could move anything, which would leave the permissions out of the test.
    KESTRANE_REQUIRE_ROOT();
    const passwd& nobody = testing::nobody();
    MacTree tree;
    const fs::path home = tree.folder("home");
    // Becomes the user's data folder further down, so the Trash that must stay empty lies under
    // it.
    const fs::path data = tree.folder("home/.local/share");
    const fs::path caches = tree.folder("home/Library/Caches");
    tree.file("home/Library/Caches/com.example.foo/mine", "mine");
    tree.app("home/Applications", "Foo", "com.example.foo");
    tree.folder("root");
    // Root's shared folder, open to everyone, and what it holds open to everyone too: nothing but
    // the removal's own checks stops a move of them.
    const fs::path shared = tree.folder("shared");
    const fs::path theirs = tree.app("shared", "Foo", "com.example.foo");
    const fs::path theirFolder = tree.file("shared/com.example.foo/theirs", "theirs").parent_path();
    // Moving a folder to another parent takes write access to the folder itself as well as to both
    // parents, so all three are opened. The modes are set explicitly because the umask could have
    // narrowed them at creation.
    for (const fs::path& open : {shared, theirs, theirFolder})
        ::chmod(open.c_str(), 0777);

    // Listed as the screen lists them (by root here, before the home is handed to the user).
    const ScanContext context = testing::fixtureContext({home, {home / "Applications"}, tree / "root"});
    const std::vector<InstalledApp> apps =
        AppCatalog::installedApps({home / "Applications"}, context.cleaner->policy(), true);
    ASSERT_EQ(apps.size(), 1u);
    // The app and the leftovers are copied before anything is exchanged. They carry the identity
    // met at listing, and that is what the removal has to compare with the disk.
    const InstalledApp app = apps.front();
    const std::vector<Leftover> leftovers = context.leftoverFinder().leftovers(app, {app.bundleID});
    ASSERT_EQ(leftovers.size(), 1u);
    const fs::path leftover = leftovers[0].item.url();
    ASSERT_EQ(leftover, caches / "com.example.foo");
    // Hands the home over to the user without following links, so no target outside the home
    // changes owner. The iterator leaves out the folder it starts from, which is why the home
    // itself follows separately.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        ::lchown(entry.path().c_str(), nobody.pw_uid, nobody.pw_gid);
    ::lchown(home.c_str(), nobody.pw_uid, nobody.pw_gid);

    // Answers with a number for each outcome, which the check below explains: 0 when both were
    // refused, 2 for the app and 3 for the leftover.
    const auto status = testing::runAsNobody([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Builds the request from the listing alone, so the exchange on disk in between does not
        // show in it.
        const auto request = [&](bool removingApp) {
            return UninstallerModel::request(app, removingApp, leftovers, {}, std::nullopt, std::nullopt, {},
                                             false, tree / "root");
        };
        const fs::path applications = home / "Applications";
        fs::rename(applications, home / "Applications-aside");
        // The path home/Applications/Foo.app stays the same letter for letter but now leads to the
        // other account's app of the same name and bundle id. Comparing names or ids would
        // therefore notice nothing.
        fs::create_directory_symlink(shared, applications);
        const CleanupResult uninstall = ScanContextRemoval::remove(context, request(true));
        if (uninstall.appRefusal != changedText("Foo.app") || !uninstall.trashed.empty()) return 2;
        // Removes the link only and not the folder behind it, after which the user's own folder
        // returns for the second part.
        fs::remove(applications);
        fs::rename(home / "Applications-aside", applications);

        fs::rename(leftover, caches / "aside");
        // This time a real folder takes the name, not a link, so a check for links alone would not
        // notice the exchange.
        fs::rename(theirFolder, leftover);
        const CleanupResult reset = ScanContextRemoval::remove(context, request(false));
        // A reset reports the leftover among the failed items with its text, whereas the uninstall
        // above reports the app through its own refusal.
        if (reset.failed != std::vector<FailedItem>{{leftovers[0].item, changedText("com.example.foo")}} ||
            !reset.trashed.empty())
            return 3;
        return 0;
    });
    EXPECT_EQ(status, 0) << "2: the app went or was not refused as changed, 3: so did the leftover";
    EXPECT_TRUE(fs::exists(theirs / "Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(leftover / "theirs"));
    // The Trash may not have been created at all, which is just as good as an empty one.
    EXPECT_TRUE(!fs::exists(data / "Trash/files") || fs::is_empty(data / "Trash/files"));
}

// The screen over the same world: the list with totals, the filter, the chosen app with its own
// icon and its leftovers, and the reset mode's captions.
TEST(UninstallerScreen, ListsFiltersAndShowsTheChosenAppsLeftovers) {
    // The screen loads the model itself here, so the files must be complete before it is shown.
    World world;
    // Writes the bundle's Info.plist with an icon file named, so the detail pane has an icon of
    // the app's own to draw.
    world.tree.file("Applications/Example Notes.app/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                    "<key>CFBundleIdentifier</key><string>com.example.notes</string>"
                    "<key>CFBundleName</key><string>Example Notes</string>"
                    "<key>CFBundleExecutable</key><string>Example Notes</string>"
                    "<key>CFBundleIconFile</key><string>Notes</string></dict></plist>");
    world.tree.folder("Applications/Example Notes.app/Contents/Resources");
    QImage icon(64, 64, QImage::Format_ARGB32);
    // The red value of 230 is looked for again in the screenshot of the detail pane.
    icon.fill(QColor(230, 160, 40));
    ASSERT_TRUE(
        icon.save(QString::fromStdString((world.notes / "Contents/Resources/Notes.icns").string()), "ICNS"));
    // Shares the beginning "Notiz" with Notizen, so the filter below has two rows to find, and its
    // bundle id does not begin with com.example.
    world.tree.app("Applications", "Notizblock", "com.other.block");
    UninstallerModel& model = world.screenModel();

    QmlHarness harness;
    auto* root = showScreen(harness, model);
    ASSERT_NE(root, nullptr);
    auto rows = [&] {
        std::vector<std::string> found;
        auto* list = QmlHarness::itemBelow(root, QStringLiteral("appList"));
        if (!list) return found;
        for (const QVariant& row : list->property("model").toList())
            found.push_back(row.toMap().value(QStringLiteral("name")).toString().toStdString());
        return found;
    };
    // Four totals for the four listed apps: Mail and the ignored app are hidden in this world.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return model.totalSizes().size() == 4; }, std::chrono::seconds(30)));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Apple Tool", "Example Notes", "Notizblock", "Notizen"}));
    harness.screenshot(QStringLiteral("uninstaller-list"));

    root->setProperty("filter", QStringLiteral("notiz"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Notizblock", "Notizen"}));
    harness.screenshot(QStringLiteral("uninstaller-filtered"));
    auto* noMatch = QmlHarness::itemBelow(root, QStringLiteral("noMatch"));
    ASSERT_NE(noMatch, nullptr);
    EXPECT_FALSE(noMatch->isVisible());
    // The beginning of three listed bundle ids but of no name, so the list must become empty and
    // the hint appear with the filter quoted in it.
    root->setProperty("filter", QStringLiteral("com.example"));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_EQ(noMatch->property("text").toString(),
              QStringLiteral("Kein Programm passt zu \"com.example\"."));
    root->setProperty("filter", QString());
    EXPECT_FALSE(noMatch->isVisible());

    auto* notesRow = QmlHarness::itemBelow(root, QStringLiteral("appRow_Example Notes"));
    ASSERT_NE(notesRow, nullptr);
    harness.click(notesRow);
    // Also waits for leftovers to be there, as the rows of the list are compared with them below.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return model.selectedApp() && !model.isFindingLeftovers() && !model.leftovers().empty(); },
        std::chrono::seconds(20)));
    auto* detailIcon = QmlHarness::itemBelow(root, QStringLiteral("detailIcon"));
    ASSERT_NE(detailIcon, nullptr);
    auto* drawn = QmlHarness::itemBelow(detailIcon, QStringLiteral("appIcon"));
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->isVisible());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return drawn->property("status").toInt() == 1; }));
    auto* list = QmlHarness::itemBelow(root, QStringLiteral("leftoverList"));
    ASSERT_NE(list, nullptr);
    const QVariantList leftoverRows = list->property("model").toList();
    // One row for each leftover, in the order of the model, so the last row is the Dock tile.
    ASSERT_EQ(leftoverRows.size(), static_cast<qsizetype>(model.leftovers().size()));
    EXPECT_EQ(leftoverRows.back().toMap().value(QStringLiteral("title")).toString(),
              QStringLiteral("Symbol im Dock"));
    const QImage picture = harness.screenshot(QStringLiteral("uninstaller-detail"));
    const QPointF iconCentre = detailIcon->mapToScene(QPointF(24, 24));
    // Takes the scene position directly as a pixel position, which holds as long as the screenshot
    // has one pixel per unit. The icon is one plain colour, so any point well inside it will do.
    EXPECT_EQ(picture.pixelColor(iconCentre.toPoint()).red(), 230);

    auto* reset = QmlHarness::itemBelow(root, QStringLiteral("mode_reset"));
    ASSERT_NE(reset, nullptr);
    harness.click(reset);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.removesApp(); }));
    // The outcome of this wait is not asserted: after a timeout the checks below fail and show the
    // caption that was found instead.
    QmlHarness::waitFor([&] {
        return list->property("model").toList().back().toMap().value(QStringLiteral("reason")).toString() ==
               QStringLiteral("Bleibt mit dem Programm");
    });
    const QVariantMap dockRow = list->property("model").toList().back().toMap();
    EXPECT_EQ(dockRow.value(QStringLiteral("reason")).toString(), QStringLiteral("Bleibt mit dem Programm"));
    // The Dock tile stays listed in the reset with its reason, but it can neither be chosen nor
    // stay chosen, in line with the model.
    EXPECT_FALSE(dockRow.value(QStringLiteral("enabled")).toBool());
    EXPECT_FALSE(dockRow.value(QStringLiteral("chosen")).toBool());
    harness.screenshot(QStringLiteral("uninstaller-reset"));
}

// The screen in a small window: rows that tell apps of one name apart, the empty pane's hint on
// whole lines, a mode picker that shows its mode, and every leftover reachable whole by
// scrolling the pane while the buttons stay in the window.
TEST(UninstallerScreen, PaneFitsASmallWindowAndShowsItsMode) {
    World world;
    // "Notizen" without a version: its row names the bundle id instead.
    world.tree.plist("Applications/Notizen.app/Contents/Info.plist",
                     {{"CFBundleIdentifier", "com.example.notizen"},
                      {"CFBundleName", "Notizen"},
                      {"CFBundleExecutable", "Notizen"},
                      {"CFBundlePackageType", "APPL"}});
    UninstallerModel& model = world.screenModel();
    QmlHarness harness;
    auto* root = showLoadedScreen(harness, model);
    ASSERT_NE(root, nullptr);
    // A missing item gives a text that no expectation contains, so the comparison fails with a
    // readable message instead of dereferencing null.
    auto text = [&](QQuickItem* below, const char* name) {
        QQuickItem* item = below ? QmlHarness::itemBelow(below, QString::fromUtf8(name)) : nullptr;
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    };

    EXPECT_EQ(
        QmlHarness::itemBelow(root, QStringLiteral("appSearch"))->property("placeholderText").toString(),
        QStringLiteral("Programm suchen"));
    auto* empty = QmlHarness::itemBelow(root, QStringLiteral("detailEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->property("symbol").toString(), QStringLiteral("app.dashed"));
    auto* hint = QmlHarness::itemBelow(empty, QStringLiteral("emptyStateText"));
    ASSERT_NE(hint, nullptr);
    EXPECT_LE(hint->property("lineCount").toInt(), 2);
    harness.screenshot(QStringLiteral("uninstaller-pane-1000x640-empty"));

    const std::vector<std::pair<QString, QString>> subtitles = {
        {QStringLiteral("Example Notes"), QStringLiteral("Version 1.0")},
        {QStringLiteral("Notizen"), QStringLiteral("com.example.notizen")},
    };
    for (const auto& [name, subtitle] : subtitles) {
        auto* row = QmlHarness::itemBelow(root, QStringLiteral("appRow_") + name);
        ASSERT_NE(row, nullptr) << name.toStdString();
        EXPECT_EQ(text(row, "appSubtitle"), subtitle);
        auto* icon = QmlHarness::itemBelow(row, QStringLiteral("appIcon_") + name);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->width(), 28);
        QStringList entries;
        // The row's menu entries are searched as plain objects, because a menu's content need not
        // be among the row's child items. The class is compared by name, since it has no public
        // header.
        for (QObject* child : row->findChildren<QObject*>())
            if (child->inherits("QQuickMenuItem")) entries.push_back(child->property("text").toString());
        EXPECT_TRUE(entries.contains(QStringLiteral("Zurücksetzen ..."))) << entries.join("|").toStdString();
    }

    ASSERT_TRUE(chooseNotes(harness, root, model));
    auto* uninstall = QmlHarness::itemBelow(root, QStringLiteral("mode_uninstall"));
    auto* reset = QmlHarness::itemBelow(root, QStringLiteral("mode_reset"));
    ASSERT_TRUE(uninstall && reset);
    // A point inside each segment's face, clear of its title.
    auto face = [&](const QImage& picture, QQuickItem* segment) {
        return picture.pixelColor(segment->mapToScene(QPointF(5, segment->height() / 2)).toPoint());
    };
    QImage picture = harness.screenshot(QStringLiteral("uninstaller-pane-1000x640-uninstall"));
    // Both colours are kept and must have changed places once the mode is switched, so the test
    // does not fix the colours themselves.
    const QColor active = face(picture, uninstall);
    const QColor inactive = face(picture, reset);
    EXPECT_NE(active, inactive);

    // Every row wholly inside the pane's viewport once scrolled to, none cut short.
    auto* scroll = QmlHarness::itemBelow(root, QStringLiteral("detailScroll"));
    ASSERT_NE(scroll, nullptr);
    auto* list = QmlHarness::itemBelow(root, QStringLiteral("leftoverList"));
    ASSERT_NE(list, nullptr);
    const int count = list->property("count").toInt();
    EXPECT_EQ(count, static_cast<int>(model.leftovers().size()));
    // The content must be taller than the pane. Otherwise every row would be visible without
    // scrolling and the loop below would prove nothing about it.
    EXPECT_GT(scroll->property("contentHeight").toReal(), scroll->height());
    auto* content = scroll->property("contentItem").value<QQuickItem*>();
    // The largest offset that still fills the pane. With a content height of 900 and a pane of 500
    // it is 400.
    const qreal furthest = scroll->property("contentHeight").toReal() - scroll->height();
    for (int i = 0; i < count; ++i) {
        auto* row = QmlHarness::itemBelow(list, QStringLiteral("leftoverRow_%1").arg(i));
        ASSERT_NE(row, nullptr) << i;
        const qreal top = row->mapToItem(content, QPointF(0, 0)).y();
        // Setting the offset from code is not limited to the content's end, so it is limited here.
        // With a furthest offset of 400, a row at 450 is scrolled to 400 and appears 50 below the
        // pane's top.
        scroll->setProperty("contentY", std::min(top, furthest));
        // Measured against the pane after scrolling, so a row cut off at the top gives a negative
        // value and one cut off below exceeds the height.
        const QRectF shown = row->mapRectToItem(scroll, QRectF(0, 0, row->width(), row->height()));
        EXPECT_GE(shown.top(), 0) << i;
        EXPECT_LE(shown.bottom(), scroll->height()) << i;
        auto* reason = QmlHarness::itemBelow(row, QStringLiteral("leftoverReason"));
        ASSERT_NE(reason, nullptr);
        EXPECT_FALSE(reason->property("truncated").toBool()) << i;
    }
    auto* button = QmlHarness::itemBelow(root, QStringLiteral("uninstallButton"));
    ASSERT_NE(button, nullptr);
    // The height of the window from showScreen: the button stays inside it although the list above
    // has been scrolled.
    EXPECT_LE(button->mapToScene(QPointF(0, button->height())).y(), 640);
    harness.screenshot(QStringLiteral("uninstaller-pane-1000x640-scrolled"));

    harness.click(reset);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !model.removesApp(); }));
    picture = harness.screenshot(QStringLiteral("uninstaller-pane-1000x640-reset"));
    EXPECT_EQ(face(picture, reset), active);
    EXPECT_EQ(face(picture, uninstall), inactive);
}

// The test's desktop has no file manager: each reveal button says so below itself, naming what it
// could not show and where that lies.
TEST(UninstallerScreen, RevealButtonsSayWhatTheyCouldNotShow) {
    World world;
    // Installed before the screen loads, so the pane finds it as the uninstaller belonging to
    // Example Notes and offers the second button.
    const fs::path uninstaller =
        world.tree.app("Applications", "Example Notes Uninstaller", "com.example.notes.uninstaller");
    UninstallerModel& model = world.screenModel();
    QmlHarness harness;
    auto* root = showLoadedScreen(harness, model);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(chooseNotes(harness, root, model));

    // The notices name the place as the app displays paths, so the expected text goes through the
    // same conversion.
    const auto shown = [&](const fs::path& path) {
        return QString::fromStdString(world.context.displayPath(path));
    };
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("revealApp"),
         QStringLiteral("„Example Notes“ lässt sich hier nicht im Dateimanager zeigen: Auf diesem System "
                        "ist kein Dateimanager eingerichtet. Das Programm liegt in „%1“.")
             .arg(shown(world.notes))},
        {QStringLiteral("revealUninstaller"),
         QStringLiteral("Der Deinstallierer von „Example Notes“ lässt sich hier nicht im Dateimanager "
                        "zeigen: Auf diesem System ist kein Dateimanager eingerichtet. Er liegt in „%1“.")
             .arg(shown(uninstaller))},
    };
    for (const auto& [button, expected] : cases) {
        auto* clicked = QmlHarness::itemBelow(root, button);
        ASSERT_NE(clicked, nullptr) << button.toStdString();
        ASSERT_TRUE(clicked->isVisible()) << button.toStdString();
        // Scrolled into the pane's view where it lies below it.
        auto* scroll = QmlHarness::itemBelow(root, QStringLiteral("detailScroll"));
        ASSERT_NE(scroll, nullptr);
        // Only a button inside the scrolled content needs moving into view. One outside it keeps
        // its place, and mapping it into the content would mean nothing.
        if (auto* content = scroll->property("contentItem").value<QQuickItem*>();
            content && content->isAncestorOf(clicked)) {
            const qreal furthest = scroll->property("contentHeight").toReal() - scroll->height();
            const qreal top = clicked->mapToItem(content, QPointF(0, 0)).y();
            // The lower limit matters when the content is shorter than the pane: with a height of
            // 400 in a pane of 500 the furthest offset would be -100, and the pane has to stay at
            // 0.
            scroll->setProperty("contentY", std::max<qreal>(0, std::min(top, furthest)));
        }
        harness.click(clicked);
        QObject* notice = nullptr;
        // The notice is looked up again on each try, since it may not exist until the click has
        // been handled, and being found does not yet mean being open.
        ASSERT_TRUE(QmlHarness::waitFor([&] {
            notice = harness.find(QStringLiteral("revealNotice"));
            return notice != nullptr && notice->property("opened").toBool();
        })) << button.toStdString();
        EXPECT_EQ(notice->property("text").toString(), expected);
        harness.screenshot(QStringLiteral("uninstaller-notice-") + button);
        QMetaObject::invokeMethod(notice, "close");
        // Waits until it has closed, as a notice still open would be taken for the answer to the
        // next button.
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !notice->property("opened").toBool(); }));
    }
}

// An app's name is its bundle's to choose: the sheet that asks to uninstall it shows the name as
// written and set apart from the question, fetches nothing, and keeps its buttons in the window.
TEST(UninstallerScreen, TheSheetShowsAnAppsOwnNameAsWritten) {
    // Declared first and so destroyed last, which keeps it there to notice a fetch for as long as
    // the screen exists.
    testing::HostileNames hostile;
    World world;
    const QStringList names = hostile.all();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The folder and the executable get a plain name, so only the name from the Info.plist
        // carries the unusual text and any name can be used without regard to paths.
        const std::string bundle = "Hostile" + std::to_string(i);
        world.tree.app("Applications", bundle, "com.example.hostile" + std::to_string(i));
        world.tree.plist("Applications/" + bundle + ".app/Contents/Info.plist",
                         {{"CFBundleIdentifier", "com.example.hostile" + std::to_string(i)},
                          {"CFBundleName", names[i].toStdString()},
                          {"CFBundleExecutable", bundle},
                          {"CFBundlePackageType", "APPL"}});
    }
    UninstallerModel& model = world.screenModel();
    QmlHarness harness;
    auto* root = showLoadedScreen(harness, model);
    ASSERT_NE(root, nullptr);
    auto* prompt = root->property("prompt").value<ConfirmationPrompt*>();
    ASSERT_NE(prompt, nullptr);
    // Starts at 0,0 like the scene's coordinates, so the rectangles of the buttons can be compared
    // with it directly.
    const QRectF window(0, 0, harness.window()->width(), harness.window()->height());
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const InstalledApp* app = nullptr;
        // Found by bundle id, because the catalog may have changed the name and a search for the
        // written one could miss it.
        for (const InstalledApp& each : model.apps())
            if (each.bundleID == "com.example.hostile" + std::to_string(i)) app = &each;
        ASSERT_NE(app, nullptr);
        // The catalog drops direction marks from a name; what it keeps is shown.
        const QString name = QString::fromStdString(app->name);
        harness.click(QmlHarness::itemBelow(root, QStringLiteral("appRow_") + name));
        ASSERT_TRUE(QmlHarness::waitFor(
            [&] {
                // Compares the path too: from the second name on an app is already selected, and
                // the wait would otherwise end at once with the previous one.
                return model.selectedApp() && model.selectedApp()->url == app->url &&
                       !model.isFindingLeftovers();
            },
            std::chrono::seconds(20)));
        QQuickItem* button = QmlHarness::itemBelow(root, QStringLiteral("uninstallButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QmlHarness::waitFor([&] { return button->isEnabled(); }));
        harness.click(button);
        ASSERT_TRUE(
            QmlHarness::waitFor([&] { return harness.confirmationSheetOpen(); }, std::chrono::seconds(30)));
        QQuickItem* title = harness.inConfirmationSheet(QStringLiteral("confirmationTitle"));
        ASSERT_NE(title, nullptr);
        // As plain text, markup in a name is shown letter for letter instead of being interpreted,
        // so it cannot load an image either.
        EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
        // The title must begin with the name set apart, followed by the space before the rest of
        // the question.
        EXPECT_TRUE(
            title->property("text").toString().startsWith(IsolatedText::name(name) + QLatin1Char(' ')))
            << title->property("text").toString().toStdString();
        for (const char* each : {"cancelButton", "destroyButton"}) {
            QQuickItem* shown = nullptr;
            // Tried repeatedly, as the sheet may still be laying itself out. The whole button has
            // to lie in the window, so a long name cannot push even part of it outside.
            EXPECT_TRUE(QmlHarness::waitFor([&] {
                shown = harness.inConfirmationSheet(QString::fromLatin1(each));
                return shown != nullptr && shown->isVisible() &&
                       window.contains(shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height())));
            })) << each;
        }
        // Searches the whole window and not just the sheet, since the name also stands in the list
        // and the detail pane.
        EXPECT_EQ(hostile.guessedTexts(harness.window()->contentItem()), QStringList());
        if (i == 0) harness.screenshot(QStringLiteral("uninstaller-hostile-name-confirm"));
        // Dismissed and not accepted, so nothing is removed and the list stays complete for the
        // next name.
        prompt->dismiss();
        ASSERT_TRUE(QmlHarness::waitFor([&] { return !harness.confirmationSheetOpen(); }));
    }
    // Asked once after the last name, so it covers every name shown in the loop.
    EXPECT_FALSE(hostile.fetched());
}

} // namespace
} // namespace kestrane::ui

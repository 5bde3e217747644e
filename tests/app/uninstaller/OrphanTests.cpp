// Leftovers of apps that are gone: the search waits for Spotlight to know every listed app, the
// user chooses whole groups, and a confirmed removal moves them to the Trash, keeps what a launch
// job names and searches again. Also the home-folder search control of the detail pane.
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/ConfirmationPrompt.h"
#include "app/uninstaller/UninstallerModel.h"
#include "engine/history/CleanupHistory.h"
#include "platform/Trash.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MacTree;
using testing::QmlHarness;

std::string agentNaming(const fs::path& path) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>keep</string>"
           "<key>ProgramArguments</key><array><string>/bin/cat</string><string>" +
           path.string() + "</string></array></dict></plist>";
}

// Two installed apps and the preference files of two that are gone ("com.gone.tool" with one
// file, "com.gone.writer" with two). The context's Spotlight tool is a script that prints a list
// file, so a test decides whether Spotlight knows the apps.
struct OrphanWorld {
    MacTree tree;
    testing::TempDir settingsFolder{"settings"};
    UserDefaults defaults{settingsFolder.path() / "defaults.json"};
    AppSettings settings{defaults, [] { return std::optional<std::int64_t>(); },
                         [] { return std::vector<AppSettings::JunkCategory>(); }};
    ScanContext context = testing::fixtureContext({tree / "home", {tree / "Applications"}, tree / "root"});
    // The query tool the context names on its own, before the substitute replaces it.
    fs::path liveSpotlight = context.spotlightTool;
    fs::path tool = tree.sizedFile("home/Library/Preferences/com.gone.tool.plist", 12288);
    fs::path writer = tree.sizedFile("home/Library/Preferences/com.gone.writer.plist", 4096);
    fs::path writerSync = tree.sizedFile("home/Library/Preferences/com.gone.writer.sync.plist", 4096);

    OrphanWorld() {
        tree.app("Applications", "Example Notes", "com.example.notes");
        tree.app("Applications", "Arduino IDE", "cc.arduino.ide2");
        tree.sizedFile("home/Library/Preferences/com.example.notes.plist", 4096);
        tree.folder("home/Library/LaunchAgents");
        tree.folder("root/Library/LaunchDaemons");
        const fs::path script =
            tree.file("spotlight", "#!/bin/sh\ncat '" + (tree / "known").string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        context.spotlightTool = script;
    }

    void spotlightKnowsEveryApp() {
        tree.file("known", (tree / "Applications/Example Notes.app").string() +
                               " kMDItemCFBundleIdentifier = com.example.notes\n" +
                               (tree / "Applications/Arduino IDE.app").string() +
                               "   kMDItemCFBundleIdentifier = cc.arduino.ide2\n");
    }

    std::unique_ptr<UninstallerModel> model() {
        auto made = std::make_unique<UninstallerModel>(context, nullptr, std::nullopt, nullptr, &settings);
        made->load();
        EXPECT_TRUE(settled(*made));
        return made;
    }

    static bool settled(UninstallerModel& model) {
        return QmlHarness::waitFor(
            [&] {
                return model.hasLoaded() && !model.isRunning() && !model.isActing() &&
                       !model.isSearchingOrphans();
            },
            30s);
    }
};

std::vector<std::string> groups(const UninstallerModel& model) {
    std::vector<std::string> ids;
    for (const OrphanGroup& group : model.orphans())
        ids.push_back(group.bundleID);
    return ids;
}

TEST(UninstallerOrphans, SearchWaitsForSpotlightAndKeepsTheChoiceOfGroupsFoundAgain) {
    OrphanWorld world;
    auto model = world.model();
    EXPECT_FALSE(model->hasSearchedOrphans());
    model->setOrphanChosen("com.gone.tool", true);

    // Spotlight knows no app: no list, and the choice stays for a later search.
    model->searchOrphans();
    ASSERT_TRUE(OrphanWorld::settled(*model));
    EXPECT_TRUE(model->orphans().empty());
    EXPECT_TRUE(model->orphansUnavailable());
    EXPECT_TRUE(model->hasSearchedOrphans());
    EXPECT_EQ(model->selectedOrphans(), (std::set<std::string>{"com.gone.tool"}));

    // Once a search has run, every load searches again.
    world.spotlightKnowsEveryApp();
    model->load();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return model->isSearchingOrphans(); }, 30s));
    ASSERT_TRUE(OrphanWorld::settled(*model));
    EXPECT_FALSE(model->orphansUnavailable());
    EXPECT_EQ(groups(*model), (std::vector<std::string>{"com.gone.tool", "com.gone.writer"}));
    EXPECT_EQ(model->selectedOrphans(), (std::set<std::string>{"com.gone.tool"}));
    EXPECT_EQ(model->orphanSelectionState(), QStringLiteral("some"));

    // Group by group in list order, whatever order they were chosen in.
    model->setOrphanChosen("com.gone.writer", true);
    std::vector<fs::path> chosen;
    for (const Leftover& leftover : model->chosenOrphans())
        chosen.push_back(leftover.item.url());
    EXPECT_EQ(chosen, (std::vector<fs::path>{world.tool, world.writer, world.writerSync}));
    EXPECT_EQ(model->orphanSelectionState(), QStringLiteral("all"));

    // A group the next search no longer finds drops out of the choice.
    fs::remove(world.tool);
    model->searchOrphans();
    ASSERT_TRUE(OrphanWorld::settled(*model));
    EXPECT_EQ(groups(*model), (std::vector<std::string>{"com.gone.writer"}));
    EXPECT_EQ(model->selectedOrphans(), (std::set<std::string>{"com.gone.writer"}));

    model->deselectAllOrphans();
    EXPECT_TRUE(model->chosenOrphans().empty());
    model->selectAllOrphans();
    EXPECT_EQ(model->selectedOrphans(), (std::set<std::string>{"com.gone.writer"}));
}

// What the routine receives for the chosen groups, what the model keeps of its answer, and the
// two cases in which nothing reaches it.
TEST(UninstallerOrphans, RemovalHandsTheRoutineTheChosenGroupsAndSearchesAgain) {
    OrphanWorld world;
    world.spotlightKnowsEveryApp();
    auto model = world.model();
    std::vector<ScanContextRemoval::Request> requests;
    model->setRemove([&](const ScanContext&, const ScanContextRemoval::Request& request) {
        requests.push_back(request);
        return CleanupResult{};
    });
    model->searchOrphans();
    ASSERT_TRUE(OrphanWorld::settled(*model));
    model->selectAllOrphans();

    const ConfirmedAction action = model->confirmedOrphanRemoval(QStringLiteral("2 Programmen"));
    EXPECT_EQ(
        action.confirmation,
        Confirmation(QStringLiteral("Reste von 2 Programmen in den Papierkorb legen?"),
                     QStringLiteral("Darunter können Einstellungen und Daten liegen. Alles lässt sich aus "
                                    "dem Papierkorb wiederherstellen."),
                     std::nullopt, QStringLiteral("In den Papierkorb"), false));

    // Nothing while the search runs, and nothing for an empty choice.
    bool over = false;
    model->searchOrphans();
    model->removeOrphans(model->chosenOrphans(), [&] { over = true; });
    EXPECT_TRUE(over);
    ASSERT_TRUE(OrphanWorld::settled(*model));
    over = false;
    model->removeOrphans({}, [&] { over = true; });
    EXPECT_TRUE(over);
    EXPECT_TRUE(requests.empty());

    // A job that came up after the search names the writer's second file: it is held.
    world.tree.file("home/Library/LaunchAgents/keep.plist", agentNaming(world.writerSync));
    action.run();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !requests.empty(); }, 30s));
    ASSERT_TRUE(OrphanWorld::settled(*model));
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    std::vector<fs::path> items;
    for (const ScanItem& item : request.items)
        items.push_back(item.url());
    EXPECT_EQ(items, (std::vector<fs::path>{world.tool, world.writer, world.writerSync}));
    EXPECT_EQ(request.items[0].size(), 12288);
    ASSERT_EQ(request.held.size(), 1u);
    EXPECT_EQ(request.held[0].url(), world.writerSync);
    EXPECT_EQ(request.area, AppArea::uninstaller);
    EXPECT_EQ(request.subject, "Verwaiste Reste");
    EXPECT_TRUE(request.systemItems.empty() && request.experimental.empty() && request.stopping.empty());
    EXPECT_FALSE(request.systemPolicy || request.confirmedSystemCommand || request.forgettingCask ||
                 request.movingAppFirst || request.movingThroughFinder);
    EXPECT_TRUE(request.removingLoginItemOf.empty() && request.removingDockTileOf.empty() &&
                request.unregisteringAppsOf.empty());

    // The banner's result survives the follow-up load and its search; the choice is gone. The
    // user's next search clears the result.
    EXPECT_TRUE(model->lastResult().has_value());
    EXPECT_TRUE(model->selectedOrphans().empty());
    EXPECT_EQ(groups(*model), (std::vector<std::string>{"com.gone.tool", "com.gone.writer"}));
    model->searchOrphans();
    EXPECT_FALSE(model->lastResult().has_value());
    ASSERT_TRUE(OrphanWorld::settled(*model));
}

struct OrphanScreen {
    OrphanWorld world;
    std::unique_ptr<UninstallerModel> model =
        std::make_unique<UninstallerModel>(world.context, nullptr, std::nullopt, nullptr, &world.settings);
    QmlHarness harness;

    bool show() {
        return harness.show(QStringLiteral("import Kestrane.Uninstaller\nUninstallerView {}"),
                            {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                            QSize(1000, 640)) != nullptr &&
               OrphanWorld::settled(*model);
    }
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(qobject_cast<QQuickItem*>(harness.root()), name);
    }
    bool shows(const QString& name) const {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    void search() {
        QQuickItem* button = item(QStringLiteral("orphanSearchButton"));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return button->isEnabled(); }, 30s));
        harness.click(button);
        ASSERT_TRUE(QmlHarness::waitFor([&] { return model->hasSearchedOrphans(); }, 30s));
        ASSERT_TRUE(OrphanWorld::settled(*model));
    }
};

// On this system the designed query tool is not there: the search ends in the Spotlight notice
// and the start block, with no list.
TEST(UninstallerOrphanScreen, TheLivePathEndsInTheSpotlightNotice) {
    OrphanScreen screen;
    screen.world.context.spotlightTool = screen.world.liveSpotlight;
    screen.model = std::make_unique<UninstallerModel>(screen.world.context, nullptr, std::nullopt, nullptr,
                                                      &screen.world.settings);
    ASSERT_TRUE(screen.show());
    screen.harness.click(screen.item(QStringLiteral("showOrphans")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("orphanPane")); }));
    EXPECT_FALSE(screen.shows(QStringLiteral("appList")));
    EXPECT_FALSE(screen.shows(QStringLiteral("spotlightNotice")));
    EXPECT_EQ(screen.text(QStringLiteral("orphanSearchButton")),
              QStringLiteral("Nach verwaisten Resten suchen"));
    screen.harness.screenshot(QStringLiteral("uninstaller-orphans-start"));

    screen.search();
    EXPECT_TRUE(screen.model->orphansUnavailable());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("spotlightNotice")); }));
    EXPECT_TRUE(
        screen.text(QStringLiteral("spotlightNotice"))
            .startsWith(QStringLiteral("Spotlight kennt nicht alle Programme, die hier gefunden wurden")));
    EXPECT_TRUE(screen.shows(QStringLiteral("orphanStart")));
    EXPECT_FALSE(screen.shows(QStringLiteral("orphanList")));
    EXPECT_FALSE(screen.shows(QStringLiteral("orphanSelectionBar")));
    EXPECT_EQ(screen.text(QStringLiteral("showOrphans")), QStringLiteral("Verwaiste Reste"));
    screen.harness.screenshot(QStringLiteral("uninstaller-orphans-spotlight"));
}

// The desktop's Trash of the fixture home for the time of a test.
struct FixtureTrash {
    explicit FixtureTrash(const fs::path& home) {
        if (const char* was = std::getenv("XDG_DATA_HOME")) before = was;
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    }
    ~FixtureTrash() {
        if (before)
            ::setenv("XDG_DATA_HOME", before->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    std::optional<std::string> before;
};

// A substitute query tool that knows every app: the groups are listed; the chosen one goes to the
// Trash through the removal routine, except the file a job came to name meanwhile, and the next
// search no longer lists it.
TEST(UninstallerOrphanScreen, ChosenGroupGoesToTheTrashAndLeavesTheList) {
    OrphanScreen screen;
    FixtureTrash trash(screen.world.context.home);
    const fs::path bin = Trash::homeTrash(screen.world.context.home);
    screen.world.context.history = CleanupHistory::at(screen.world.tree / "data/history.json", bin);
    screen.model = std::make_unique<UninstallerModel>(screen.world.context, nullptr, std::nullopt, nullptr,
                                                      &screen.world.settings);
    screen.world.spotlightKnowsEveryApp();
    ASSERT_TRUE(screen.show());
    screen.harness.click(screen.item(QStringLiteral("showOrphans")));
    screen.search();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("orphanList")); }));
    EXPECT_FALSE(screen.shows(QStringLiteral("spotlightNotice")));
    EXPECT_EQ(screen.text(QStringLiteral("showOrphans")), QStringLiteral("Verwaiste Reste (2)"));
    QQuickItem* trashButton = screen.item(QStringLiteral("orphanTrashButton"));
    EXPECT_FALSE(trashButton->isEnabled());

    QQuickItem* writer = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        writer = screen.item(QStringLiteral("orphanGroup_com.gone.writer"));
        return writer != nullptr;
    }));
    screen.harness.click(QmlHarness::itemBelow(writer, QStringLiteral("orphanToggle")));
    ASSERT_EQ(screen.model->selectedOrphans(), (std::set<std::string>{"com.gone.writer"}));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return trashButton->isEnabled(); }));
    screen.harness.screenshot(QStringLiteral("uninstaller-orphans-list"));

    // A job names the writer's second file after the search.
    screen.world.tree.file("home/Library/LaunchAgents/keep.plist", agentNaming(screen.world.writerSync));
    screen.harness.click(trashButton);
    QQuickItem* confirm = nullptr;
    QQuickItem* title = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        QObject* sheet = screen.harness.find(QStringLiteral("confirmationPopup"));
        auto* content = sheet ? sheet->property("contentItem").value<QQuickItem*>() : nullptr;
        confirm = content ? QmlHarness::itemBelow(content, QStringLiteral("confirmButton")) : nullptr;
        title = content ? QmlHarness::itemBelow(content, QStringLiteral("confirmationTitle")) : nullptr;
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(title->property("text").toString(),
              QStringLiteral("Reste von 1 Programm in den Papierkorb legen?"));
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("In den Papierkorb"));
    screen.harness.screenshot(QStringLiteral("uninstaller-orphans-confirm"));
    screen.harness.click(confirm);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->lastResult().has_value(); }, 30s));
    ASSERT_TRUE(OrphanWorld::settled(*screen.model));

    EXPECT_TRUE(fs::is_regular_file(bin / "files/com.gone.writer.plist"));
    EXPECT_TRUE(fs::is_regular_file(bin / "info/com.gone.writer.plist.trashinfo"));
    EXPECT_FALSE(fs::exists(screen.world.writer));
    EXPECT_TRUE(fs::is_regular_file(screen.world.writerSync));
    EXPECT_TRUE(fs::is_regular_file(screen.world.tool));
    EXPECT_EQ(groups(*screen.model), (std::vector<std::string>{"com.gone.tool"}));
    EXPECT_TRUE(screen.model->selectedOrphans().empty());
    auto& history = *screen.world.context.history;
    const auto entries = history.locked(false, [&history] { return history.load(); }).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().area, AppArea::uninstaller);
    EXPECT_EQ(entries.front().subject, "Verwaiste Reste");
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        return screen.shows(QStringLiteral("resultBanner")) &&
               screen.text(QStringLiteral("showOrphans")) == QStringLiteral("Verwaiste Reste (1)");
    }));
    screen.harness.screenshot(QStringLiteral("uninstaller-orphans-trashed"));
}

// The switch under an app's leftovers: the note names the app only while the search is on and
// found no hidden folder of it.
TEST(UninstallerOrphanScreen, HomeFolderSearchNotesAppsWithoutAKnownFolder) {
    OrphanScreen screen;
    screen.world.tree.sizedFile("home/.arduino15/packages/index.json", 4096);
    ASSERT_TRUE(screen.show());
    auto open = [&](const QString& row) {
        screen.harness.click(screen.item(row));
        ASSERT_TRUE(QmlHarness::waitFor(
            [&] { return screen.model->selectedApp() && !screen.model->isFindingLeftovers(); }, 30s));
    };
    open(QStringLiteral("appRow_Example Notes"));
    QQuickItem* toggle = screen.item(QStringLiteral("homeFolderToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_FALSE(screen.shows(QStringLiteral("homeFolderNote")));

    screen.harness.click(toggle);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.world.settings.searchesHomeFolders(); }));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.model->isFindingLeftovers(); }, 30s));
    EXPECT_TRUE(toggle->property("checked").toBool());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.shows(QStringLiteral("homeFolderNote")); }));
    EXPECT_EQ(screen.text(QStringLiteral("homeFolderNote")),
              QStringLiteral("Für Example Notes ist kein solcher Ordner bekannt."));
    screen.harness.screenshot(QStringLiteral("uninstaller-home-folders"));

    open(QStringLiteral("appRow_Arduino IDE"));
    ASSERT_TRUE(screen.model->hasExperimentalLeftover());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.shows(QStringLiteral("homeFolderNote")); }));
}

// An orphan search lists what an uninstall is about to move: the main button waits for it.
TEST(UninstallerOrphans, UninstallWaitsForARunningOrphanSearch) {
    OrphanWorld world;
    world.spotlightKnowsEveryApp();
    auto model = world.model();
    bool selected = false;
    model->select(model->apps().front(), false, [&] { selected = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return selected; }, 30s));
    EXPECT_TRUE(model->canStart(false));

    model->searchOrphans();
    ASSERT_TRUE(model->isSearchingOrphans());
    EXPECT_FALSE(model->canStart(false));
    ASSERT_TRUE(OrphanWorld::settled(*model));
    EXPECT_TRUE(model->canStart(false));
}

} // namespace
} // namespace kestrane::ui

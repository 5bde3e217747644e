// The "Updates" page in a real window over a scripted check and held update commands: the start
// card, the check in progress, the result list with every group, and a batch with its banner and
// "Stoppen". A screenshot of each step lands in the build folder.
#include "tests/app/updates/UpdatesFixture.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using testing::QmlHarness;
using updatestest::app;
using updatestest::available;
using updatestest::brewUpdate;
using updatestest::failed;
using updatestest::World;

// The order of the members matters: the model is built from the world, and the harness comes last
// so that its window goes first, before the model its page points to.
struct Screen {
    World world;
    std::unique_ptr<UpdatesModel> model = world.model();
    QmlHarness harness;

    // Has to succeed before the lookups below are used, since they all start from the harness's
    // window.
    bool show() {
        return harness.show(QStringLiteral("import Kestrane.Updates\nUpdatesView {}"),
                            {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                            QSize(1000, 720)) != nullptr;
    }
    // Finds hidden items as well, which lets the tests ask whether one is visible; visible()
    // leaves the hidden ones out.
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    QList<QQuickItem*> visible(const QString& name) const {
        return QmlHarness::visibleItemsBelow(harness.window()->contentItem(), name);
    }
    // Rows repeat the same object names, so the search has to start at the row: without it
    // "updateAction" could be the button of another app.
    QQuickItem* inRow(const QString& row, const QString& name) const {
        QQuickItem* found = item(row);
        return found != nullptr ? QmlHarness::itemBelow(found, name) : nullptr;
    }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
};

// One report that fills every group of the page: four updates, one app without a compatible
// release, two failures with the same reason, two apps without a source, and a Homebrew error.
// Three of the four updates have a command; Pages leads to the App Store.
UpdateReport fullReport() {
    UpdateCheckResult store = available(
        app("Pages"), {OpenAppStore{"macappstore://apps.apple.com/app/id361309726"}}, UpdateSource::appStore);
    // An unknown installed version is shown as "?" in the version line.
    std::get<UpdateChecked>(store.status).update.installedVersion = std::nullopt;
    std::get<UpdateChecked>(store.status).update.releaseNotesURL = "https://example.com/pages/notes";
    // The row below the App Store's has release notes too, under the notice of the one above.
    UpdateCheckResult player = brewUpdate("Player");
    std::get<UpdateChecked>(player.status).update.releaseNotesURL = "https://example.com/player/notes";
    return UpdateReport{{brewUpdate("Editor"),
                         brewUpdate("Viewer"),
                         store,
                         player,
                         {app("Old Tool"), NoCompatibleRelease{UpdateSource::sparkle}},
                         failed(app("App 10"), UpdateSource::sparkle, "Feed nicht erreichbar."),
                         failed(app("App 9"), UpdateSource::sparkle, "Feed nicht erreichbar."),
                         {app("Notes"), NoUpdateSource{}},
                         {app("Calendar"), NoUpdateSource{}}},
                        "brew ließ sich nicht starten."};
}

// The check is held so that the page can be looked at in each state: start card, progress, and the
// list after the release.
TEST(UpdatesScreen, FromTheStartCardThroughTheCheckToTheList) {
    Screen screen;
    ASSERT_TRUE(screen.show());
    EXPECT_TRUE(screen.item("scanStart")->isVisible());
    EXPECT_FALSE(screen.item("updates.scan")->isVisible());
    EXPECT_FALSE(screen.item("updates.batch")->isVisible());
    EXPECT_FALSE(screen.item("updates.stop")->isVisible());
    screen.harness.screenshot(QStringLiteral("updates-1-start"));

    screen.world.check->answer(fullReport());
    // Held before the check begins; otherwise it could end before the progress was ever seen.
    screen.world.check->hold(true);
    screen.model->check();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("updatesProgress")->isVisible(); }));
    EXPECT_FALSE(screen.item("scanStart")->isVisible());
    EXPECT_TRUE(screen.item("updates.scan")->isVisible());
    screen.harness.screenshot(QStringLiteral("updates-2-checking"));
    screen.world.check->hold(false);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("updatesList")->isVisible(); }, 20s));

    EXPECT_EQ(screen.item("updatesGroupTitle")->property("title").toString(), "Updates verfügbar");
    EXPECT_EQ(screen.text("homebrewLine"), "Homebrew: brew ließ sich nicht starten.");
    // One for each available update: Editor, Viewer, Pages and Player. The incompatible, failed
    // and sourceless apps have none.
    EXPECT_EQ(screen.visible("versionLine").size(), 4);
    EXPECT_EQ(screen.inRow("updateRow_Pages", "versionLine")->property("text").toString(),
              "? auf 2.0 - App Store");
    EXPECT_EQ(screen.inRow("updateRow_Editor", "versionLine")->property("text").toString(),
              "1.0 auf 2.0 - Homebrew");
    // The store row keeps the room of a box, unseen, so the icons line up.
    QQuickItem* storeBox = screen.inRow("updateRow_Pages", "updateBox");
    // Visible with an opacity of 0: an item that is hidden would give up its place in the row and
    // shift the icon.
    EXPECT_TRUE(storeBox->isVisible());
    EXPECT_EQ(storeBox->opacity(), 0);
    EXPECT_EQ(screen.inRow("updateRow_Pages", "updateAction")->property("text").toString(), "Im App Store");
    EXPECT_TRUE(screen.inRow("updateRow_Pages", "releaseNotes")->isVisible());
    EXPECT_EQ(screen.inRow("updateRow_Editor", "updateAction")->property("text").toString(), "Aktualisieren");
    EXPECT_TRUE(screen.item("incompatibleRow_Old Tool")->isVisible());
    const QList<QQuickItem*> reasons = screen.visible("failureReason");
    // Two apps failed for the same reason, and the reason is written once above both.
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0]->property("text").toString(), "Sparkle: Feed nicht erreichbar.");
    // The report lists App 10 first, so this order comes from sorting by number. The positions are
    // compared in scene coordinates, because the rows may have different parents.
    EXPECT_LT(screen.item("failedApp_App 9")->mapToScene({0, 0}).y(),
              screen.item("failedApp_App 10")->mapToScene({0, 0}).y());
    EXPECT_EQ(screen.text("noSourceNote"), "2 Programme haben keine bekannte Update-Quelle; diese Programme "
                                           "aktualisieren sich selbst oder gar nicht.");
    // A finished check selects nothing by itself, and with nothing chosen the button stays
    // disabled.
    EXPECT_EQ(screen.text("updates.batch"), "Ausgewählte aktualisieren (0)");
    EXPECT_FALSE(screen.item("updates.batch")->isEnabled());
    screen.harness.screenshot(QStringLiteral("updates-3-list"));

    // Opening the App Store is not possible here: the notice says so where it was clicked.
    // Every row shows a picture: the app's icon, else the generic app symbol; never an empty slot.
    for (QQuickItem* box : screen.visible("updateName")) {
        QQuickItem* row = box;
        // Climbs from the name to its row, whose object name carries the app's name. If no such
        // parent exists the loop ends at null and the assertion below reports it.
        while (row && !row->objectName().startsWith(QStringLiteral("updateRow_")))
            row = row->parentItem();
        ASSERT_NE(row, nullptr);
        // Either picture is enough; the row fails when both are missing.
        EXPECT_FALSE(QmlHarness::visibleItemsBelow(row, QStringLiteral("appIcon")).isEmpty() &&
                     QmlHarness::visibleItemsBelow(row, QStringLiteral("appGenericSymbol")).isEmpty())
            << row->objectName().toStdString();
    }

    QQuickItem* clicked = screen.inRow("updateRow_Pages", "updateAction");
    screen.harness.click(clicked);
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.harness.find("placeNotice")->property("opened").toBool(); }));
    // The notice leaves the buttons of the other rows free to see and press.
    auto* notice = qobject_cast<QQuickItem*>(
        screen.harness.find("placeNotice")->property("contentItem").value<QObject*>());
    ASSERT_NE(notice, nullptr);
    // Measured on the parent of the content item, which is the box around it, and mapped to the
    // scene so that it can be compared with the buttons.
    const QRectF covered = notice->parentItem()->mapRectToScene(notice->parentItem()->boundingRect());
    for (const char* control : {"updateAction", "releaseNotes"})
        for (QQuickItem* button : screen.visible(control)) {
            // The notice belongs to this button and may cover it. All other buttons must stay
            // free, among them the release notes of Player in the row below.
            if (button == clicked) continue;
            EXPECT_FALSE(covered.intersects(button->mapRectToScene(button->boundingRect())))
                << control << " " << button->parentItem()->objectName().toStdString();
        }
    screen.harness.screenshot(QStringLiteral("updates-4-store-notice"));
}

// Apps name themselves: every row, in every group, shows the name as written and cut to its room,
// keeps its button inside the window, and nothing is fetched.
TEST(UpdatesScreen, NamesWithMarkupOrOfFullLengthStayTextAndKeepTheButtonsInside) {
    testing::HostileNames names;
    Screen screen;
    UpdateReport report;
    for (const QString& name : names.all()) {
        const std::string each = name.toStdString();
        report.results.push_back(brewUpdate(each));
        report.results.push_back({app(each + " alt"), NoCompatibleRelease{UpdateSource::sparkle}});
        report.results.push_back(failed(app(each + " neu"), UpdateSource::sparkle, "Feed nicht erreichbar."));
    }
    screen.world.check->answer(report);
    ASSERT_TRUE(screen.show());
    screen.model->check();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("updatesList")->isVisible(); }, 20s));
    // The list can be visible before its rows are there. Only updates have this button, so there
    // must be as many as there are names.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.visible("updateAction").size() == names.all().size(); }));
    screen.harness.screenshot(QStringLiteral("updates-hostile-names"));

    EXPECT_EQ(names.guessedTexts(screen.harness.window()->contentItem()), QStringList());
    const qreal windowWidth = screen.harness.window()->width();
    // Takes the right edge of the button, not its origin: a long name that pushes it outward would
    // move that edge past the window's width.
    for (QQuickItem* action : screen.visible("updateAction"))
        EXPECT_LE(action->mapToScene({action->width(), 0}).x(), windowWidth);
    for (QQuickItem* name : screen.visible("updateName"))
        EXPECT_LE(name->mapToScene({name->width(), 0}).x(), windowWidth);
    // Asked last, once the rows have been shown and drawn, since a fetch could happen at any point
    // before.
    EXPECT_FALSE(names.fetched());
}

// Follows a batch of three through the page: Editor succeeds, Viewer fails after "Stoppen" was
// pressed, and Player is never started.
TEST(UpdatesScreen, ABatchShowsItsProgressStopAndBanner) {
    Screen screen;
    screen.world.check->answer(fullReport());
    screen.model->check();
    ASSERT_TRUE(screen.show());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("updatesList")->isVisible(); }, 20s));

    // Ticks a single box through the page first, so the count proves that the click reaches the
    // model's selection.
    screen.harness.click(screen.inRow("updateRow_Editor", "updateBox"));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.text("updates.batch") == "Ausgewählte aktualisieren (1)"; }));
    screen.model->selectAll();
    // Three of the four updates: the one from the App Store has no command to run and cannot be
    // part of a batch.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.text("updates.batch") == "Ausgewählte aktualisieren (3)"; }));
    screen.harness.click(screen.item("updates.batch"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.harness.confirmationSheetOpen(); }));
    screen.harness.screenshot(QStringLiteral("updates-5-confirm-batch"));
    // The click on the batch button just opened the sheet; the first command starts with this one.
    screen.harness.click(screen.harness.inConfirmationSheet(QStringLiteral("confirmButton")));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.model->isUpdatingSelection(); }));

    // The first upgrade runs: its spinner, "Stoppen", every "Aktualisieren" disabled.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("updates.stop")->isVisible(); }));
    EXPECT_FALSE(screen.item("updates.batch")->isVisible());
    EXPECT_TRUE(screen.inRow("updateRow_Editor", "updateSpinner")->isVisible());
    // Viewer has not started yet, but its own button is locked while the batch runs, so it cannot
    // be started beside it.
    EXPECT_FALSE(screen.inRow("updateRow_Viewer", "updateAction")->isEnabled());
    screen.world.runner.finish(CommandResult(0, ""));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item("updateBatchBanner")->isVisible(); }));
    // The banner appears after the first app and counts the outcomes so far: with Editor as the
    // lone entry it uses the sentence for one installed update, though two more are to come.
    EXPECT_EQ(screen.text("batchSummary"), "Das Update ist installiert.");
    screen.harness.screenshot(QStringLiteral("updates-6-batch-running"));

    screen.harness.click(screen.item("updates.stop"));
    // The request is taken once, and the disabled button shows that it is waiting for the running
    // command to end.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.item("updates.stop")->isEnabled(); }));
    // Ends Viewer, the second command. The stop keeps Player from starting, and the failure is
    // still recorded.
    screen.world.runner.finish(CommandResult(1, "Error: Viewer läuft noch."));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.model->isUpdatingSelection(); }));
    // Editor and Viewer have a result in their rows; Player was stopped before it ran and shows
    // none.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible("updateResult").size() == 2; }));
    // The total is now all three, the stopped Player included, and Viewer's failure adds the
    // advice to quit the programs.
    EXPECT_EQ(screen.text("batchSummary"), "1 von 3 Updates installiert. Prüfe, ob die betroffenen Programme "
                                           "beendet sind, und versuche es erneut.");
    EXPECT_EQ(screen.inRow("updateRow_Editor", "updateResult")->property("text").toString(), "Erledigt.");
    EXPECT_EQ(screen.world.runner.started.size(), 2u);
    screen.harness.screenshot(QStringLiteral("updates-7-batch-stopped"));

    screen.harness.click(screen.item("batchClose"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !screen.item("updateBatchBanner")->isVisible(); }));
    // Closing the banner clears the outcomes in the model as well, so the banner does not merely
    // hide.
    EXPECT_TRUE(screen.model->lastBatch().empty());
}

} // namespace
} // namespace kestrane::ui

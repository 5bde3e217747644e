// The "Schutz" screen in a real window over a fixture home, app folder, system root and rule
// bundle: the start card, the scan, the three sections, a removal with its banner through the
// rescan, a reset through a substitute runner, and ignoring a group from its context menu. A
// screenshot of each step lands in the build folder.
#include "platform/Trash.h"
#include "tests/app/protection/ProtectionFixture.h"
#include "tests/support/gui/HostileNames.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using protectiontest::World;
using testing::QmlHarness;
namespace fs = std::filesystem;

// Holds what one test needs, in an order that matters: members are torn down in reverse, so the
// harness with its window goes first, then the model the window shows, then the world the model
// was made from. A test calls show() first, since the lookups below start from the harness's
// window.
struct Screen {
    World world;
    std::unique_ptr<ProtectionModel> model;
    QmlHarness harness;

    // The lay function runs to its end before the model is made, so the model starts over a
    // finished world with its rules, apps and settings in place.
    explicit Screen(const std::function<void(World&)>& lay) {
        lay(world);
        model = world.model();
    }

    // Gives false when the harness returns no window. The view gets a plain pointer to the model;
    // the unique_ptr here stays the owner.
    bool show() {
        return harness.show(QStringLiteral("import Kestrane.Protection\nProtectionView {}"),
                            {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
                            QSize(1000, 720)) != nullptr;
    }
    // Searches anew on each call and gives null when nothing carries the name. Rows come and go
    // with a scan, so the tests look an item up again after a rescan instead of keeping the old
    // pointer.
    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    // Limits the search to one row, because names such as trashGroup are not tied to a path and
    // may occur in several rows. A missing row gives null and never a hit from elsewhere in the
    // window.
    QQuickItem* inRow(const QString& row, const QString& name) const {
        QQuickItem* found = item(row);
        return found != nullptr ? QmlHarness::itemBelow(found, name) : nullptr;
    }
    // Precondition: the item exists, as its pointer is used unchecked. Where it may be missing,
    // visible() is the one to ask.
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // An item that was never created counts as not visible, the same as a hidden one. A test that
    // must tell the two apart compares item() with nullptr.
    bool visible(const QString& name) const {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible();
    }
    // Waits for two things at once: the model is idle and the button for another scan is on
    // screen. That button is hidden while the start card shows, so an idle model alone does not
    // count as a finished scan.
    bool settled() const {
        return QmlHarness::waitFor(
            [this] { return !model->isBusy() && visible(QStringLiteral("protection.scan")); }, 60s);
    }
    // Confirms the open sheet with its confirming button, whichever kind it is.
    void confirm(const QString& shot) {
        // A failed wait leaves only this helper; the test goes on and its own next wait decides.
        ASSERT_TRUE(QmlHarness::waitFor([this] { return harness.confirmationSheetOpen(); }));
        harness.screenshot(shot);
        QQuickItem* destroy = harness.inConfirmationSheet(QStringLiteral("destroyButton"));
        // Being visible decides, not being found: a destroy button that exists but is hidden gives
        // way to the confirm button.
        harness.click(destroy && destroy->isVisible()
                          ? destroy
                          : harness.inConfirmationSheet(QStringLiteral("confirmButton")));
    }
};

// Row names are a prefix plus the path with "~" for the home, so they stay the same wherever the
// fixture's home lies. The group is named by the program inside the bundle, not by Foo.app itself.
const QString fooRow = QStringLiteral("threatRow_~/Applications/Foo.app/Contents/MacOS/Foo");
const QString helperRow = QStringLiteral("hintRow_~/bin/helper");

TEST(ProtectionScreen, FromTheStartCardThroughTheScanToARemovalWithItsBanner) {
    Screen screen([](World& world) {
        // One finding for each section: Foo.app becomes the threat, the helper the hint, and the
        // disk image setting the weakened system function.
        world.installRules("5290");
        world.fooApp();
        world.unsignedHelper();
        world.weakenDiskImages();
    });
    ASSERT_TRUE(screen.show());
    // The version may reach the card after the window is up, so the test waits for it before
    // comparing the whole sentence.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return screen.text(QStringLiteral("scanStart")).contains(QStringLiteral("(Version 5290)")); }));
    EXPECT_EQ(screen.item(QStringLiteral("scanStart"))->property("title").toString(),
              "Mac auf Schadsoftware prüfen");
    EXPECT_EQ(screen.text(QStringLiteral("scanStart")),
              "Die Regeln stammen von XProtect (Version 5290) und werden von macOS aktuell gehalten.");
    EXPECT_FALSE(screen.visible(QStringLiteral("protection.scan")));
    screen.harness.screenshot(QStringLiteral("protection-1-start"));

    screen.harness.click(
        QmlHarness::itemBelow(screen.item(QStringLiteral("scanStart")), QStringLiteral("scanStartButton")));
    // A small fixture can be scanned before this line runs, so the picture is taken only if the
    // scan is still going, and a quick scan is no failure.
    if (screen.model->isRunning()) screen.harness.screenshot(QStringLiteral("protection-2-scanning"), false);
    ASSERT_TRUE(screen.settled());
    // The progress label keeps the last count it showed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Prüfe Dateien: \\d+ von \\d+$"))
                    .match(screen.text(QStringLiteral("protectionStatus")))
                    .hasMatch())
        << screen.text(QStringLiteral("protectionStatus")).toStdString();
    for (const char* title : {"threatsTitle", "weakenedTitle", "hintsTitle"})
        EXPECT_TRUE(screen.visible(QString::fromLatin1(title))) << title;
    EXPECT_EQ(screen.item(QStringLiteral("threatsTitle"))->property("title").toString(), "Bedrohungen");
    EXPECT_EQ(screen.item(QStringLiteral("weakenedTitle"))->property("title").toString(),
              "Abgeschaltete Systemfunktionen");
    EXPECT_EQ(screen.item(QStringLiteral("hintsTitle"))->property("title").toString(), "Hinweise");
    // Sections in their designed order.
    const auto top = [&](const QString& name) { return screen.item(name)->mapToScene({0, 0}).y(); };
    // The titles are compared in scene coordinates because they may have different parents. The y
    // axis points down, so the smaller value stands higher.
    EXPECT_LT(top(QStringLiteral("threatsTitle")), top(QStringLiteral("weakenedTitle")));
    EXPECT_LT(top(QStringLiteral("weakenedTitle")), top(QStringLiteral("hintsTitle")));
    EXPECT_EQ(screen.text(QStringLiteral("ruleLine")), "Geprüft mit 1 Regeln von XProtect (Version 5290).");
    // The hint's row does have the trash button, but hidden: removal is not offered for it.
    EXPECT_FALSE(screen.inRow(helperRow, QStringLiteral("trashGroup"))->isVisible());
    screen.harness.screenshot(QStringLiteral("protection-3-list"));

    screen.harness.click(screen.inRow(fooRow, QStringLiteral("trashGroup")));
    screen.confirm(QStringLiteral("protection-4-confirm"));
    // The result alone is not enough, since a rescan follows the removal; only with the model idle
    // again does the list show the new state.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.model->hasResult() && !screen.model->isBusy(); }, 60s));
    // The banner stays through the rescan that followed the removal.
    EXPECT_TRUE(screen.visible(QStringLiteral("resultBanner")));
    EXPECT_EQ(screen.item(fooRow), nullptr);
    const fs::path trash = Trash::homeTrash(screen.world.disk.homePath);
    // The removal takes the app and its launch agent together. In the desktop trash layout each
    // trashed item has a file of its own under info, while the history counts the removal as one
    // entry.
    for (const char* name : {"Foo.app", "com.foo.agent.plist"})
        EXPECT_TRUE(fs::is_regular_file(trash / "info" / (std::string(name) + ".trashinfo"))) << name;
    EXPECT_EQ(screen.world.context.history->entries().size(), 1u);
    screen.harness.screenshot(QStringLiteral("protection-5-removed"));

    // A scan the user starts takes it away.
    screen.harness.click(screen.item(QStringLiteral("protection.scan")));
    ASSERT_TRUE(screen.settled());
    EXPECT_FALSE(screen.visible(QStringLiteral("resultBanner")));
    screen.harness.screenshot(QStringLiteral("protection-6-rescanned"));
}

TEST(ProtectionScreen, AResetShowsItsOutcomeAndASuccessfulOneDropsTheRow) {
    Screen screen([](World& world) {
        world.installRules(std::nullopt);
        world.weakenDiskImages();
    });
    ASSERT_TRUE(screen.show());
    screen.model->scan();
    ASSERT_TRUE(screen.settled());
    const QString row = QStringLiteral("settingRow_skip-verify");
    ASSERT_TRUE(screen.visible(row));
    // Without a version the line drops the whole bracket instead of showing an empty one.
    EXPECT_EQ(screen.text(QStringLiteral("ruleLine")), "Geprüft mit 1 Regeln von XProtect.");

    *screen.world.resetExitCode = 1;
    // The exit code is set before the click because the substitute runner answers with it; the 1
    // comes back in the row's text as "Code 1".
    screen.harness.click(screen.item(QStringLiteral("protection.reset.skip-verify")));
    screen.confirm(QStringLiteral("protection-7-reset-confirm"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("resetResult")); }, 30s));
    EXPECT_EQ(screen.inRow(row, QStringLiteral("resetResult"))->property("text").toString(),
              "Fehlgeschlagen (Code 1): Schlüssel gesperrt");
    screen.harness.screenshot(QStringLiteral("protection-8-reset-failed"));

    *screen.world.resetExitCode = 0;
    // A click on a disabled button would be lost, so the second attempt waits until the button can
    // be pressed again.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return screen.item(QStringLiteral("protection.reset.skip-verify"))->isEnabled(); }));
    screen.harness.click(screen.item(QStringLiteral("protection.reset.skip-verify")));
    screen.confirm(QStringLiteral("protection-9-reset-again"));
    // Nothing left: the empty state names the rules.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("emptyState")); }, 30s));
    EXPECT_EQ(screen.item(row), nullptr);
    EXPECT_EQ(screen.text(QStringLiteral("emptyState")),
              "Nichts gefunden. Geprüft mit 1 Regeln von XProtect.");
}

TEST(ProtectionScreen, IgnoringAGroupFromItsMenuHidesItAtOnce) {
    Screen screen([](World& world) {
        world.installRules();
        world.fooApp();
        world.unsignedHelper();
    });
    ASSERT_TRUE(screen.show());
    screen.model->scan();
    ASSERT_TRUE(screen.settled());
    QQuickItem* helper = screen.item(helperRow);
    ASSERT_NE(helper, nullptr);
    // QTest clicks the window, not an item, so a point 60 in from the row's left edge and half way
    // down is turned into window coordinates.
    QTest::mouseClick(screen.harness.window(), Qt::RightButton, Qt::NoModifier,
                      helper->mapToScene(QPointF(60, helper->height() / 2)).toPoint());
    // Filled by the wait below: once that succeeds, the pointer is the menu entry, visible and
    // enabled.
    QQuickItem* ignore = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
        ignore = screen.item(QStringLiteral("ignoreGroup"));
        return ignore && ignore->isVisible() && ignore->isEnabled();
    }));
    screen.harness.screenshot(QStringLiteral("protection-10-ignore-menu"));
    screen.harness.click(ignore);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.item(helperRow) == nullptr; }));
    // The helper was the only hint, so its section's title goes with it, while the threat stays
    // untouched.
    EXPECT_FALSE(screen.visible(QStringLiteral("hintsTitle")));
    EXPECT_NE(screen.item(fooRow), nullptr);

    // A new scan finds the helper on disk again; its row staying away shows that the choice
    // outlasts the list it was made in.
    screen.harness.click(screen.item(QStringLiteral("protection.scan")));
    ASSERT_TRUE(screen.settled());
    EXPECT_EQ(screen.item(helperRow), nullptr);
    EXPECT_NE(screen.item(fooRow), nullptr);
}

// Threats in apps named by strangers: each group shows its path as written, the override turns
// only its own name around, and nothing is fetched.
TEST(ProtectionScreen, NamesWithMarkupAndOverridesAreShownAsWritten) {
    // Made before the screen, so it is in place before the first name is shown and is torn down
    // after the window.
    testing::HostileNames names;
    Screen screen([](World& world) {
        world.installRules("5290");
        int each = 0;
        // The longest name is swapped for one of 251, because with the 4 characters of ".app" it
        // reaches 255, the usual limit for one file name.
        QStringList apps = testing::HostileNames::fileNames();
        // The bundle's folder adds ".app".
        apps.replace(apps.indexOf(testing::HostileNames::longest()), testing::HostileNames::longest(251));
        for (const QString& name : apps) {
            // The counter goes up before use, giving com.hostile1, com.hostile2 and so on, so no
            // two apps share an identifier.
            const fs::path app = world.disk.home.app("Applications", name.toStdString(),
                                                     "com.hostile" + std::to_string(++each));
            testing::writeText(app / "Contents/MacOS/Foo", protectiontest::marker);
        }
    });
    ASSERT_TRUE(screen.show());
    screen.model->scan();
    ASSERT_TRUE(screen.settled());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("groupPath")); }));
    screen.harness.screenshot(QStringLiteral("protection-hostile-names"));
    EXPECT_EQ(names.guessedTexts(screen.harness.window()->contentItem()), QStringList());
    bool turnedSetApart = false;
    // U+2068 opens a directional isolate. An override inside it ends with the isolate, so the rest
    // of the path keeps its direction. The mark must stand directly before the turning name, and
    // one such path is enough.
    for (QQuickItem* path :
         QmlHarness::visibleItemsBelow(screen.harness.window()->contentItem(), "groupPath"))
        turnedSetApart = turnedSetApart || path->property("text").toString().contains(
                                               QChar(0x2068) + testing::HostileNames::turning());
    EXPECT_TRUE(turnedSetApart);
    EXPECT_FALSE(names.fetched());
}

} // namespace
} // namespace kestrane::ui

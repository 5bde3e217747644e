// The shell as a desktop app: the helper offer recorded only when it really shows, actions that
// cannot work on this desktop say so where they were clicked, the areas not built yet say what they
// will do, and the whole clean-up road works from the keyboard alone.
#include "app/cleanup/CleanupModel.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/AdminHelperOffer.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/LaunchTask.h"
#include "app/shell/QuietStart.h"
#include "app/shell/SidebarAreas.h"
#include "tests/app/shell/ShellWindowFixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::QmlHarness;
using testing::ShellWindowFixture;

// The stored settings as the file holds them, not as a store in memory remembers them.
nlohmann::json settingsFile() {
    std::ifstream in(UserDefaults::standardFile());
    if (!in) return nlohmann::json::object();
    return nlohmann::json::parse(in, nullptr, false);
}

bool popupOpen(const ShellWindowFixture& shell, const QString& name) {
    QObject* popup = shell.harness.find(name);
    return popup != nullptr && popup->property("opened").toBool();
}

TEST(HelperOffer, IsWrittenToTheSettingsFileOnlyWhenTheSheetReallyShows) {
    const std::string key(LaunchTask::offerShownKey);
    UserDefaults::standard().removeObject(key);
    ASSERT_FALSE(settingsFile().contains(key));
    // Not due (the helper is not part of the app): the window loads with the sheet in it, and
    // nothing is recorded. Due: the sheet appears and the record follows.
    for (const bool due : {false, true}) {
        SCOPED_TRACE(due ? "due" : "not due");
        ShellWindowFixture shell;
        QuietStart quiet;
        quiet.begin({});
        LaunchTask::Probes probes;
        probes.fullDiskAccessGranted = [](const fs::path&) { return true; };
        probes.helperIsBundled = [due] { return due; };
        probes.userIsAdmin = [] { return true; };
        probes.helperIsEnabled = [] { return false; };
        probes.home = [&shell] { return shell.folder.path(); };
        LaunchTask task(shell.app, quiet, UserDefaults::standard(), probes);
        ASSERT_NE(shell.harness.show(QStringLiteral("import Kestrane.Shell\nMainWindow {}"),
                                     {{QStringLiteral("appModel"), QVariant::fromValue(&shell.app)},
                                      {QStringLiteral("launchTask"), QVariant::fromValue(&task)}}),
                  nullptr);
        EXPECT_FALSE(settingsFile().contains(key)) << "recorded before the launch weighed the offer";
        task.start();
        if (due) {
            ASSERT_TRUE(QmlHarness::waitFor([&] { return popupOpen(shell, QStringLiteral("helperSheet")); }));
            ASSERT_TRUE(QmlHarness::waitFor([&] { return settingsFile().contains(key); }));
            EXPECT_EQ(settingsFile()[key], true);
            shell.harness.screenshot(QStringLiteral("shell-helper-offer"));
            // Escape leaves through "Erstmal überspringen".
            QTest::keyClick(shell.harness.window(), Qt::Key_Escape);
            EXPECT_TRUE(
                QmlHarness::waitFor([&] { return !popupOpen(shell, QStringLiteral("helperSheet")); }));
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(popupOpen(shell, QStringLiteral("helperSheet")));
            EXPECT_FALSE(settingsFile().contains(key));
        }
    }
    // Once recorded, a later start does not offer it again.
    EXPECT_EQ(UserDefaults::standard().object(key), PreferenceValue(true));
}

TEST(DeadEnds, EachSaysInGermanWhereItWasClickedWhatThisDesktopCannotDo) {
    ShellWindowFixture shell;
    AppUpdater inert{QVariantMap{}};
    // A desktop without a web browser: nothing takes the privacy page.
    AppCommands commands(shell.defaults, inert,
                         AppCommands::Actions{.openUrl = [](const QUrl&) { return false; }});
    ASSERT_FALSE(commands.canCheckForUpdates());
    ASSERT_NE(shell.harness.show(QStringLiteral("import Kestrane.Shell\nMainWindow {}"),
                                 {{QStringLiteral("appModel"), QVariant::fromValue(&shell.app)},
                                  {QStringLiteral("commands"), QVariant::fromValue(&commands)}}),
              nullptr);
    shell.installWorkspace();
    const auto noticeShows = [&](const QString& part) {
        return QmlHarness::waitFor([&] {
            QQuickItem* text = shell.item(QStringLiteral("placeNoticeText"));
            return text != nullptr && text->isVisible() && text->property("text").toString().contains(part);
        });
    };

    // "Nach Updates suchen ..." while the updater is inert: offered, and it explains.
    shell.harness.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.harness.window()));
    QObject* check = shell.harness.find(QStringLiteral("checkForUpdates"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->property("enabled").toBool());
    QObject* appMenu = shell.harness.find(QStringLiteral("appMenu"));
    ASSERT_NE(appMenu, nullptr);
    QMetaObject::invokeMethod(appMenu, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return appMenu->property("opened").toBool(); }));
    shell.harness.screenshot(QStringLiteral("shell-app-menu"));
    // The longest entry fits its menu.
    auto* dockToggle = qobject_cast<QQuickItem*>(shell.harness.find(QStringLiteral("dockIconToggle")));
    ASSERT_NE(dockToggle, nullptr);
    EXPECT_GE(dockToggle->width(), dockToggle->implicitWidth());
    QMetaObject::invokeMethod(appMenu, "close");
    QMetaObject::invokeMethod(check, "triggered");
    ASSERT_TRUE(noticeShows(QStringLiteral("Updates")));
    shell.harness.screenshot(QStringLiteral("shell-notice-updates"));
    QTest::keyClick(shell.harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !popupOpen(shell, QStringLiteral("placeNotice")); }));

    // "Datenschutzerklärung" without a browser: the notice names the page and where it is.
    QObject* privacy = shell.harness.find(QStringLiteral("privacyPage"));
    ASSERT_NE(privacy, nullptr);
    QMetaObject::invokeMethod(privacy, "triggered");
    ASSERT_TRUE(noticeShows(QStringLiteral("Die Datenschutzerklärung lässt sich hier nicht öffnen")));
    EXPECT_TRUE(noticeShows(AppCommands::privacyPage().toString()));
    shell.harness.screenshot(QStringLiteral("shell-notice-privacy"));
    QTest::keyClick(shell.harness.window(), Qt::Key_Escape);
}

TEST(AreaPlaceholder, SaysInOneSentenceWhatTheAreaWillDo) {
    for (const QVariant& group : SidebarAreas::groups()) {
        for (const QVariant& area : group.toMap().value(QStringLiteral("areas")).toList()) {
            const QString name = area.toMap().value(QStringLiteral("name")).toString();
            const QString purpose = SidebarAreas::purpose(name);
            const bool built = name == QStringLiteral("vezodEdav") || name == QStringLiteral("systemJunk") ||
                               name == QStringLiteral("privacy") || name == QStringLiteral("cloudOffload");
            EXPECT_EQ(purpose.isEmpty(), built) << name.toStdString();
            if (!built) {
                EXPECT_TRUE(purpose.endsWith(QLatin1Char('.')) && purpose.count(QLatin1Char('.')) == 1)
                    << name.toStdString();
            }
        }
    }
    ShellWindowFixture shell;
    ASSERT_NE(shell.showMainWindow(), nullptr);
    shell.installWorkspace();
    shell.click(QStringLiteral("sidebarItem-keepAwake"));
    QQuickItem* purpose = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return (purpose = shell.item(QStringLiteral("areaPlaceholderPurpose"))); }));
    EXPECT_EQ(purpose->property("text").toString(), SidebarAreas::purpose(QStringLiteral("keepAwake")));
    shell.harness.screenshot(QStringLiteral("shell-area-placeholder"));
}

// Writes `bytes` bytes into a new file, with its folders.
void writeFile(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// The whole road of a clean-up without the mouse, every focus step in a screenshot: Tab to the
// sidebar, arrow down to Systemmüll, start the scan, open a category, switch an item off, open
// the confirmation and confirm it with Return, and close the banner.
TEST(Keyboard, CleansUpWithoutTheMouseAndShowsWhereTheFocusIs) {
    const fs::path home = QDir::homePath().toStdString();
    writeFile(home / "Library/Caches/com.example.tool/cache.bin", 40'000);
    writeFile(home / "Library/Caches/com.example.tool/index.bin", 20'000);
    writeFile(home / "Library/Caches/com.example.viewer/thumbs.bin", 30'000);

    ShellWindowFixture shell;
    ASSERT_NE(shell.showMainWindow(), nullptr);
    shell.installWorkspace();
    QQuickWindow* window = shell.harness.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    int step = 0;
    // Presses Tab until an item named `name` holds the focus with its ring showing, and keeps the
    // picture.
    const auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 60; ++i) {
            QQuickItem* focused = window->activeFocusItem();
            if (focused != nullptr && focused->objectName() == name) {
                QQuickItem* ring = ShellWindowFixture::itemBelow(focused, QStringLiteral("focusRing"));
                EXPECT_TRUE(ring != nullptr && ring->isVisible()) << name.toStdString() << " shows no ring";
                shell.harness.screenshot(QStringLiteral("keyboard-%1-%2").arg(++step).arg(name));
                return true;
            }
            QTest::keyClick(window, Qt::Key_Tab);
        }
        ADD_FAILURE() << "Tab never reaches " << name.toStdString();
        return false;
    };

    ASSERT_TRUE(tabTo(QStringLiteral("sidebarItem-vezodEdav")));
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(shell.module(), QStringLiteral("systemJunk"));
    ASSERT_TRUE(tabTo(QStringLiteral("sidebarItem-systemJunk")));

    ASSERT_TRUE(tabTo(QStringLiteral("scanStartButton")));
    QTest::keyClick(window, Qt::Key_Space);
    QObject* junk = shell.app.workspace()->junk();
    ASSERT_NE(junk, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return junk->property("hasScanned").toBool() && !junk->property("isBusy").toBool(); },
        std::chrono::seconds(60)));
    const int selectedBefore = junk->property("selectedCount").toInt();
    ASSERT_GT(selectedBefore, 0) << "the fixture's caches are preselected";

    ASSERT_TRUE(tabTo(QStringLiteral("disclosure")));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("itemToggle")));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(junk->property("selectedCount").toInt(), selectedBefore - 1);
    shell.harness.screenshot(QStringLiteral("keyboard-%1-item-off").arg(++step));

    ASSERT_TRUE(tabTo(QStringLiteral("cleanButton")));
    QTest::keyClick(window, Qt::Key_Space);
    // The sheet hangs below the screen, not in the item tree.
    QObject* confirmation =
        shell.item(QStringLiteral("cleanupView"))->findChild<QObject*>(QStringLiteral("confirmationPopup"));
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return confirmation->property("opened").toBool(); }));
    shell.harness.screenshot(QStringLiteral("keyboard-%1-confirmation").arg(++step));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return junk->property("hasResult").toBool() && !junk->property("isBusy").toBool(); },
        std::chrono::seconds(60)));
    // The item switched off stays; the other went to the Trash.
    EXPECT_NE(fs::exists(home / "Library/Caches/com.example.tool"),
              fs::exists(home / "Library/Caches/com.example.viewer"));

    ASSERT_TRUE(tabTo(QStringLiteral("bannerClose")));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(junk->property("hasResult").toBool());
    shell.harness.screenshot(QStringLiteral("keyboard-%1-banner-closed").arg(++step));
}

} // namespace
} // namespace kestrane::ui

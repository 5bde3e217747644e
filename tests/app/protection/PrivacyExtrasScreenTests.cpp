// The privacy screen with its extra sections in a real window: after its scan it shows the Wi-Fi
// groups of a mock NetworkManager and the permission groups of a fixture database; select-all, the
// confirmation with its exact commands, and a revoke through a substitute runner with its summary,
// notice and failure row.
#include "app/cleanup/CleanupModel.h"
#include "engine/junk/PrivacyCatalog.h"
#include "tests/app/protection/PrivacyExtrasFixture.h"
#include "tests/fixtures/NetworkManagerMock.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/gui/QmlHarness.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using privacytest::PrivacyWorld;
using privacytest::Revoke;
using testing::QmlHarness;

// The privacy clean-up over the fixture home, hosting the extras, and its screen in a window.
struct PrivacyScreen {
    // The order of the members matters: the mock needs the bus address, the world needs the bus,
    // and `cleanup` refers into the world. Destruction runs backwards, so the window goes before
    // the models it shows and the models go before the bus.
    testing::PrivateBus bus;
    // The bytes 195, 188 are the UTF-8 form of "ü", so the second SSID reads "Büro" and checks
    // that names are decoded as UTF-8 and not byte by byte.
    testing::NetworkManagerMock networkManager{bus.address(), R"([
        {"id": "home", "type": "802-11-wireless", "ssid": [72, 111, 109, 101], "timestamp": 1700000000,
         "key-mgmt": "wpa-psk"},
        {"id": "office", "type": "802-11-wireless", "ssid": [66, 195, 188, 114, 111], "key-mgmt": "sae"},
        {"id": "cafe", "type": "802-11-wireless", "ssid": [67, 97, 102, 101]}
    ])"};
    PrivacyWorld world{
        bus.address(), PrivacyWorld::defaultRows(), [](const ScanContext& context) {
            // An empty set inside the optional says that the answer is known and is "none", unlike
            // nullopt. With these fixed probes the result does not depend on what happens to run
            // on the test machine.
            const auto none = [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); };
            return std::make_unique<CleanupModel>(
                PrivacyCatalog::rules(), std::vector<JunkFinder>{}, AppArea::privacy, context, nullptr,
                CleanupModel::Includes{}, std::nullopt,
                ProcessProbes{
                    .updatingApps = none,
                    .pathsInUse =
                        [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); },
                    .runningCommands = none});
        }};
    // The cast holds because the factory above returns a CleanupModel for the host. The world
    // still owns it, so this reference is valid as long as the host is not replaced.
    CleanupModel& cleanup = static_cast<CleanupModel&>(*world.host);
    QmlHarness harness;

    PrivacyScreen() {
        PrivacyExtrasModel* extras = world.model.get();
        // The extras load as a follow-up to the clean-up's scan and share its stop token. `done`
        // is handed on rather than called here, because the load is asynchronous and has to report
        // its own end.
        cleanup.setOnScanned([extras](std::stop_token stop, std::function<void()> done) {
            extras->load(std::move(stop), std::move(done));
        });
    }

    bool show() {
        // `extrasModel` is a required property, so the view cannot be created unless it is among
        // the initial properties below. The sections reach it through the id `view`, as they are
        // created from a component inside the view.
        const QString qml = QStringLiteral(R"(
import QtQuick
import Kestrane.Cleanup
import Kestrane.Protection
CleanupView {
    id: view
    required property QtObject extrasModel
    extras: Component {
        PrivacyExtrasSections {
            model: view.extrasModel
        }
    }
})");
        if (harness.show(
                qml,
                {{QStringLiteral("model"), QVariant::fromValue(&cleanup)},
                 {QStringLiteral("extrasModel"), QVariant::fromValue(world.model.get())},
                 {QStringLiteral("title"), QStringLiteral("Privatsphäre")},
                 {QStringLiteral("intro"),
                  QStringLiteral("Browserverlauf, Cookies, Sitzungen, Aktivitätsprotokolle, "
                                 "WLAN-Netzwerke und Programmberechtigungen. Nichts ist vorausgewählt.")},
                 {QStringLiteral("startSymbol"), QStringLiteral("hand.raised")},
                 {QStringLiteral("startTitle"), QStringLiteral("Spuren finden")},
                 {QStringLiteral("filesTitle"), QStringLiteral("Browserdaten und Spuren")}},
                QSize(900, 1000)) == nullptr)
            return false;
        // Activation is asynchronous and may not be granted. The wait gives up after Qt's default
        // timeout, and the false result stops the test before it clicks.
        harness.window()->requestActivate();
        return QTest::qWaitForWindowActive(harness.window());
    }

    QQuickItem* item(const QString& name) const {
        return QmlHarness::itemBelow(harness.window()->contentItem(), name);
    }
    QString textOf(const QString& name) const {
        QQuickItem* found = item(name);
        // A missing or hidden item gives an empty string, so text that exists but is not shown
        // cannot satisfy a comparison.
        return found && found->isVisible() ? found->property("text").toString() : QString();
    }
    QStringList visibleTexts(const QString& name) const {
        QStringList texts;
        // Repeated rows share one object name, so this collects the text of each visible match,
        // where item() hands back a single one.
        for (QQuickItem* found : QmlHarness::visibleItemsBelow(harness.window()->contentItem(), name))
            texts.append(found->property("text").toString());
        return texts;
    }
    bool visible(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    void open(const QString& group) const {
        QQuickItem* label = item(group);
        // ASSERT_NE needs a function returning void and leaves this one alone: the failure is
        // recorded, but the calling test continues.
        ASSERT_NE(label, nullptr) << group.toStdString();
        harness.click(QmlHarness::itemBelow(label, QStringLiteral("disclosure")));
    }
};

TEST(PrivacyExtrasScreen, AfterItsScanShowsNetworksAndPermissionsAndRevokesWhatIsTicked) {
    PrivacyScreen screen;
    ASSERT_TRUE(screen.networkManager.started());
    ASSERT_TRUE(screen.show());
    screen.harness.click(screen.item(QStringLiteral("scanStartButton")));
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            // Waiting for the result alone is not enough: the job must be free and the sections
            // visible, since the extras load after the scan and the checks below read what they
            // loaded.
            return screen.cleanup.hasScanned() && !screen.cleanup.isBusy() && screen.visible("privacyExtras");
        },
        60s));

    // Both network groups, closed; opened they show the names and the one date.
    EXPECT_FALSE(screen.visible(QStringLiteral("noNetworks")));
    ASSERT_TRUE(screen.visible(QStringLiteral("secureNetworks")));
    ASSERT_TRUE(screen.visible(QStringLiteral("openNetworks")));
    // Home and Büro have a key and Cafe has none; the open group also covers the singular wording.
    EXPECT_EQ(screen.visibleTexts(QStringLiteral("networkCount")),
              (QStringList{QStringLiteral("2 Netzwerke"), QStringLiteral("1 Netzwerk")}));
    EXPECT_FALSE(screen.visible(QStringLiteral("networkRow.0")));
    screen.open(QStringLiteral("secureNetworks"));
    screen.open(QStringLiteral("openNetworks"));
    // Row numbers run on across both groups: with two networks in one and one in the other, a row
    // 2 exists only that way.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("networkRow.2")); }));
    EXPECT_EQ(screen.visibleTexts(QStringLiteral("networkName")),
              (QStringList{QStringLiteral("Home"), QStringLiteral("Büro"), QStringLiteral("Cafe")}));
    // Of the three mock networks only "home" has a timestamp.
    EXPECT_EQ(screen.visibleTexts(QStringLiteral("networkDate")).size(), 1);

    // The groups in the services' order, each with its count.
    EXPECT_EQ(screen.visibleTexts(QStringLiteral("groupCount")),
              (QStringList{QStringLiteral("1 Programm"), QStringLiteral("3 Programme"),
                           QStringLiteral("1 Programm"), QStringLiteral("1 Programm")}));
    EXPECT_TRUE(screen.visible(QStringLiteral("permissionGroup.kTCCServiceAccessibility")));
    EXPECT_FALSE(screen.visible(QStringLiteral("noPermissions")));
    EXPECT_FALSE(screen.visible(QStringLiteral("missingDatabaseRow")));
    QQuickItem* revoke = screen.item(QStringLiteral("revokeButton"));
    ASSERT_NE(revoke, nullptr);
    // Nothing is ticked after a scan, so the count starts at 0 and the button is disabled. The
    // same item is read again later to see its label follow the selection.
    EXPECT_EQ(revoke->property("text").toString(), QStringLiteral("Entziehen (0)"));
    EXPECT_FALSE(revoke->isEnabled());
    // Opened here because one of its rows is looked up below and the screenshot should show them.
    screen.open(QStringLiteral("permissionGroup.kTCCServiceCamera"));
    screen.harness.screenshot(QStringLiteral("privacy-extras-after-scan"));

    // Select-all through the menu: the kept services and the app's own entry stay unticked.
    QQuickItem* control = screen.item(QStringLiteral("selection.permissions"));
    ASSERT_NE(control, nullptr);
    screen.harness.click(control);
    // Searched among the QObject children, because a menu is drawn in the window's overlay and its
    // entries are not below the control in the item tree.
    QQuickItem* selectAll = control->findChild<QQuickItem*>(QStringLiteral("selectAllItem"));
    ASSERT_NE(selectAll, nullptr);
    // The menu needs a moment to open, and a click before that would miss the entry.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return selectAll->isVisible(); }));
    screen.harness.click(selectAll);
    // The two camera grants of Anrufer and Zeichner and Anrufer's microphone.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.world.model->selected().size() == 3; }));
    EXPECT_EQ(revoke->property("text").toString(), QStringLiteral("Entziehen (3)"));
    QQuickItem* own = screen.item(QStringLiteral("permissionRow.kTCCServiceCamera app.kestrane.Kestrane"));
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(
        QmlHarness::itemBelow(own, QStringLiteral("permissionToggle"))->property("checked").toBool());
    QQuickItem* accessibility = screen.item(QStringLiteral("permissionGroup.kTCCServiceAccessibility"));
    EXPECT_FALSE(
        QmlHarness::itemBelow(accessibility, QStringLiteral("groupToggle"))->property("checked").toBool());

    // The confirmation lists each exact command; the runner keeps one grant and fails on another.
    screen.world.revokes = {{"com.example.zeichner", Revoke::keeps}, {"com.example.anrufer", Revoke::fails}};
    // The runner looks up its outcomes when a command runs, so they have to be set before the
    // sheet is confirmed; this click merely opens it.
    screen.harness.click(revoke);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return screen.harness.confirmationSheetOpen(); }));
    QQuickItem* command = screen.harness.inConfirmationSheet(QStringLiteral("confirmationCommand"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->property("text").toString(),
              QStringLiteral("/usr/bin/tccutil reset Camera com.example.anrufer\n"
                             "/usr/bin/tccutil reset Camera com.example.zeichner\n"
                             "/usr/bin/tccutil reset Microphone com.example.anrufer"));
    screen.harness.screenshot(QStringLiteral("privacy-extras-confirmation"));
    screen.harness.click(screen.harness.inConfirmationSheet(QStringLiteral("confirmButton")));
    // The summary is judged from databases read again after the last command, so both the free job
    // and the visible text are awaited.
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return !screen.cleanup.isBusy() && screen.visible(QStringLiteral("revokeSummary")); }, 30s));

    EXPECT_EQ(screen.textOf(QStringLiteral("revokeSummary")),
              QStringLiteral("0 von 3 Berechtigungen entzogen."));
    EXPECT_EQ(screen.textOf(QStringLiteral("remainedNotice")),
              QStringLiteral("Geblieben: Anrufer (Kamera), Zeichner (Kamera), Anrufer (Mikrofon). Beende die "
                             "Programme und versuche es erneut, oder entziehe die Berechtigungen in den "
                             "Systemeinstellungen."));
    // Outcomes are set per bundle identifier, so `fails` hits Anrufer's camera and microphone and
    // gives two rows. Zeichner's command exits with 0 and appears in the notice alone.
    EXPECT_EQ(
        screen.visibleTexts(QStringLiteral("revokeFailure")),
        (QStringList{QStringLiteral("Anrufer (Kamera): Fehlgeschlagen (Code 1): tccutil: No such bundle "
                                    "identifier"),
                     QStringLiteral("Anrufer (Mikrofon): Fehlgeschlagen (Code 1): tccutil: No such bundle "
                                    "identifier")}));
    // All three were part of the revoke and lose their ticks, even though their grants are still
    // there.
    EXPECT_EQ(revoke->property("text").toString(), QStringLiteral("Entziehen (0)"));
    screen.harness.screenshot(QStringLiteral("privacy-extras-after-revoke"));
}

TEST(PrivacyExtrasScreen, SettingsPanesWithoutCounterpartSayWhyWhereClicked) {
    PrivacyScreen screen;
    ASSERT_TRUE(screen.show());
    // The user's permission database is missing.
    std::filesystem::remove(screen.world.database());
    // The scan starts after the database is removed, since the extras read it during this scan and
    // would otherwise find the fixture's six rows.
    screen.harness.click(screen.item(QStringLiteral("scanStartButton")));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return screen.visible(QStringLiteral("missingDatabaseRow")); }, 60s));
    EXPECT_TRUE(screen.visible(QStringLiteral("noPermissions")));
    // Without a listed permission there is nothing to tick, so the selection control is hidden
    // too.
    EXPECT_FALSE(screen.visible(QStringLiteral("selection.permissions")));

    // The fixture's openSettings returns false for whichever pane it is asked for, which leads the
    // click to the notice instead of another program.
    screen.harness.click(screen.item(QStringLiteral("privacySettingsButton")));
    // Fetched as a QObject, since a Qt Quick popup is not an item itself; its "opened" turns true
    // once it has finished opening.
    QObject* notice = screen.harness.find(QStringLiteral("settingsPaneNotice"));
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return notice->property("opened").toBool(); }));
    EXPECT_EQ(notice->property("text").toString(), SystemSettings::notice(SystemSettings::Pane::privacy));
    screen.harness.screenshot(QStringLiteral("privacy-extras-settings-notice"));
}

} // namespace
} // namespace kestrane::ui

// The live keep-awake power on buses of the test's own (python-dbusmock's logind and UPower, a
// screen-saver service and a notification server), over a fixture power supply and fixture apps:
// a session holds exactly one inhibitor and the screen saver's, lets go of them at its end, ends on
// the battery limit with the notice, and outlives one instance of its app but not the last. Against
// stand-ins of the portal and the screen saver that answer when told, the display hold never waits
// for them, gives a grant that comes too late back at once, follows a grantor that leaves the bus,
// and is given back to the connection that granted it, not to a successor on its name.
#include "app/core/alerts/DueAlert.h"
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/UserDefaults.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/LiveKeepAwakePower.h"
#include "app/keepawake/SnapshotWriter.h"
#include "app/platform/DesktopNotifications.h"
#include "tests/app/keepawake/KeepAwakeServices.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/KernelTree.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/gui/QmlHarness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::QmlHarness;
using Sound = KeepAwakeController::Sound;
using keepawaketest::ask;
using keepawaketest::Services;

struct Session {
    testing::TempDir dir;
    UserDefaults store{dir / "defaults.json"};
    KeepAwakeSettings settings{store};
    KeepAwakeController controller{settings};
    KeepAwake::Date now = std::chrono::system_clock::now();
    std::vector<Sound> sounds;
    std::vector<KeepAwake::EndReason> ended;
    SnapshotWriter writer{[this] { return std::optional(dir / "Kestrane"); }, [] {}};

    explicit Session(LiveKeepAwakePower::Services services) {
        controller.makePower = [services](bool) { return std::make_unique<LiveKeepAwakePower>(services); };
        controller.clock = [this] { return now; };
        controller.playSound = [this](Sound sound) { sounds.push_back(sound); };
        controller.publishToWidget = [this](const KeepAwakeSnapshot& snapshot) { writer.publish(snapshot); };
        controller.onEnded = [this,
                              address = services.sessionBus.toStdString()](KeepAwake::EndReason reason) {
            ended.push_back(reason);
            DesktopNotifications notifications(address);
            if (notifications.mayPost()) notifications.post(DueAlert::keepAwakeEnded(reason));
        };
    }
};

TEST(LiveKeepAwakeTest, AOneMinuteSessionHoldsOneInhibitorAndLeavesAnIdleFile) {
    Services services;
    ASSERT_EQ(services.mocks.size(), 4u);
    Session s(services.live());
    s.controller.startFor(1);
    ASSERT_TRUE(s.controller.isActive()) << s.controller.failureText().toStdString();
    EXPECT_EQ(services.inhibitors(),
              "[('idle:sleep', 'Kestrane', 'Kestrane hält den Rechner wach', 'block')]");
    // The display hold is asked for without waiting, and in force once the service answered.
    const std::string inhibit = "[('Inhibit', ['Kestrane', 'Kestrane hält den Bildschirm wach'])]";
    EXPECT_TRUE(QmlHarness::waitFor([&] {
        return services.calls("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver") == inhibit;
    }));

    s.now += 60s;
    s.controller.refresh();
    EXPECT_FALSE(s.controller.isActive());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return services.inhibitors() == "[]"; }));
    const std::string released =
        "[('Inhibit', ['Kestrane', 'Kestrane hält den Bildschirm wach']), ('UnInhibit', ['42'])]";
    EXPECT_TRUE(QmlHarness::waitFor([&] {
        return services.calls("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver") == released;
    }));
    EXPECT_EQ(s.sounds, (std::vector<Sound>{Sound::start, Sound::end}));
    ASSERT_TRUE(s.writer.flush(5));
    EXPECT_EQ(testing::readText(s.dir / "Kestrane" / "keep-awake.json"), "{}");
}

// A Wayland desktop need offer no screen-saver service: the display hold is the portal's idle
// inhibition, and closing its request handle ends it.
TEST(LiveKeepAwakeTest, ThePortalHoldsTheDisplayWhereNoScreenSaverServiceRuns) {
    Services services({}, Services::Display::portal);
    ASSERT_EQ(services.mocks.size(), 4u);
    Session s(services.live());
    s.controller.startFor(1);
    ASSERT_TRUE(s.controller.isActive()) << s.controller.failureText().toStdString();
    EXPECT_EQ(services.inhibitors(),
              "[('idle:sleep', 'Kestrane', 'Kestrane hält den Rechner wach', 'block')]");
    const std::string inhibit = "[('Inhibit', '', 8, {'reason': 'Kestrane hält den Bildschirm wach'})]";
    EXPECT_TRUE(QmlHarness::waitFor([&] { return services.portalInhibits() == inhibit; }));
    EXPECT_EQ(services.calls("org.freedesktop.portal.Desktop", Services::portalRequest), "[]");

    s.now += 60s;
    s.controller.refresh();
    EXPECT_FALSE(s.controller.isActive());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return services.inhibitors() == "[]"; }));
    EXPECT_TRUE(QmlHarness::waitFor([&] {
        return services.calls("org.freedesktop.portal.Desktop", Services::portalRequest) == "[('Close', [])]";
    }));
    EXPECT_EQ(services.portalInhibits(), inhibit);
}

using Clock = std::chrono::steady_clock;
using keepawaketest::DisplayStandin;
using Kind = DisplayStandin::Kind;
using Mode = DisplayStandin::Mode;

// A window that counts the key presses it handled.
class CountingWindow : public QWindow {
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
};

bool holdsDisplay(const Session& s) {
    const auto* power = dynamic_cast<const LiveKeepAwakePower*>(s.controller.power());
    return power != nullptr && power->holdsDisplay();
}

// The display hold is asked for and given back without waiting: against a portal that answers
// only when told, starting and ending a session return at once and the window handles input
// in between.
TEST(LiveKeepAwakeTest, TakingAndReleasingTheDisplayHoldNeverWaitForThePortal) {
    Services services({}, Services::Display::none);
    ASSERT_EQ(services.mocks.size(), 3u);
    DisplayStandin portal(services.sessionBus, Kind::portal, Mode::waits);
    ASSERT_FALSE(portal.unique.empty()) << "the portal's stand-in did not start";
    auto live = services.live();
    live.displayPatience = 60s;
    Session s(live);
    CountingWindow window;

    auto asked = Clock::now();
    s.controller.startFor(1);
    EXPECT_LT(Clock::now() - asked, 500ms) << "the start waited for the portal";
    ASSERT_TRUE(s.controller.isActive()) << s.controller.failureText().toStdString();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return portal.calls() == "['Inhibit']"; })) << portal.calls();
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return window.presses == 1; }));
    EXPECT_FALSE(holdsDisplay(s)) << "held before the portal answered";

    portal.answer();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));
    EXPECT_FALSE(s.controller.hasFailure()) << s.controller.failureText().toStdString();

    // The portal answers the Close only when told as well.
    asked = Clock::now();
    s.controller.endByPerson();
    EXPECT_LT(Clock::now() - asked, 500ms) << "the end waited for the portal";
    EXPECT_TRUE(QmlHarness::waitFor([&] {
        return portal.calls() == "['Inhibit', 'Close /org/freedesktop/portal/desktop/request/standin/1']";
    })) << portal.calls();
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    EXPECT_TRUE(QmlHarness::waitFor([&] { return window.presses == 2; }));
    portal.answer();
}

// A portal that answers after the app gave up on it finds the display held by the screen saver:
// its grant is given back at once, and the screen saver's at the end.
TEST(LiveKeepAwakeTest, AGrantAfterTheAppGaveUpIsGivenBackAtOnce) {
    Services services({}, Services::Display::none);
    ASSERT_EQ(services.mocks.size(), 3u);
    DisplayStandin portal(services.sessionBus, Kind::portal, Mode::waits);
    DisplayStandin saver(services.sessionBus, Kind::screenSaver, Mode::grants);
    ASSERT_FALSE(portal.unique.empty() || saver.unique.empty());
    auto live = services.live();
    live.displayPatience = 300ms;
    Session s(live);
    s.controller.startFor(1);
    ASSERT_TRUE(s.controller.isActive());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));
    EXPECT_EQ(saver.calls(), "['Inhibit']");

    portal.answer();
    EXPECT_TRUE(QmlHarness::waitFor([&] {
        return portal.calls() == "['Inhibit', 'Close /org/freedesktop/portal/desktop/request/standin/1']";
    })) << portal.calls();
    EXPECT_TRUE(holdsDisplay(s));
    EXPECT_FALSE(s.controller.hasFailure());
    s.controller.endByPerson();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return saver.calls() == "['Inhibit', 'UnInhibit 1']"; }))
        << saver.calls();
    EXPECT_EQ(portal.calls(), "['Inhibit', 'Close /org/freedesktop/portal/desktop/request/standin/1']");
}

// A service that leaves the bus after granting takes the hold with it: the next way holds, and
// when none is left the session says that the display may go dark again.
TEST(LiveKeepAwakeTest, AServiceThatLeavesTheBusIsNoticed) {
    Services services({}, Services::Display::none);
    ASSERT_EQ(services.mocks.size(), 3u);
    DisplayStandin portal(services.sessionBus, Kind::portal, Mode::grants);
    DisplayStandin saver(services.sessionBus, Kind::screenSaver, Mode::grants);
    ASSERT_FALSE(portal.unique.empty() || saver.unique.empty());
    Session s(services.live());
    s.controller.startFor(1);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));
    EXPECT_EQ(portal.calls(), "['Inhibit']");
    EXPECT_EQ(saver.calls(), "[]");

    portal.leave();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return saver.calls() == "['Inhibit']"; })) << saver.calls();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));
    EXPECT_FALSE(s.controller.hasFailure());

    // Without an X display there is no third way.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    saver.leave();
    const bool told = QmlHarness::waitFor([&] { return s.controller.hasFailure(); });
    qputenv("DISPLAY", display);
    ASSERT_TRUE(told) << "the lost hold went unnoticed";
    EXPECT_EQ(s.controller.failureText(),
              QStringLiteral("Der Dienst, der das Display wach hielt, hat sich beendet; das Display darf "
                             "wieder ausgehen."));
    EXPECT_TRUE(s.controller.isActive());
    EXPECT_FALSE(s.controller.sessionKeepsDisplayAwake());
    EXPECT_EQ(services.inhibitors(),
              "[('idle:sleep', 'Kestrane', 'Kestrane hält den Rechner wach', 'block')]");
}

// A successor that took the service's name over receives nothing of a hold it did not grant: the
// hold is given back to the connection that granted it.
TEST(LiveKeepAwakeTest, TheHoldIsGivenBackToItsGrantorNotToASuccessor) {
    for (const Kind kind : {Kind::portal, Kind::screenSaver}) {
        SCOPED_TRACE(kind == Kind::portal ? "portal" : "screen saver");
        Services services({}, Services::Display::none);
        ASSERT_EQ(services.mocks.size(), 3u);
        DisplayStandin first(services.sessionBus, kind, Mode::grants);
        ASSERT_FALSE(first.unique.empty());
        Session s(services.live());
        s.controller.startFor(1);
        ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));

        DisplayStandin successor(services.sessionBus, kind, Mode::grants, true);
        ASSERT_FALSE(successor.unique.empty());
        s.controller.endByPerson();
        const std::string release =
            kind == Kind::portal ? "['Inhibit', 'Close /org/freedesktop/portal/desktop/request/standin/1']"
                                 : "['Inhibit', 'UnInhibit 1']";
        EXPECT_TRUE(QmlHarness::waitFor([&] { return first.calls() == release; })) << first.calls();
        EXPECT_EQ(successor.calls(), "[]");

        // A grantor that leaves after a successor took over: the successor is asked anew.
        s.controller.startFor(1);
        ASSERT_TRUE(QmlHarness::waitFor([&] { return successor.calls() == "['Inhibit']"; }));
        ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));
        DisplayStandin third(services.sessionBus, kind, Mode::grants, true);
        ASSERT_FALSE(third.unique.empty());
        successor.leave();
        EXPECT_TRUE(QmlHarness::waitFor([&] { return third.calls() == "['Inhibit']"; })) << third.calls();
        ASSERT_TRUE(QmlHarness::waitFor([&] { return holdsDisplay(s); }));
        s.controller.endByPerson();
        EXPECT_TRUE(QmlHarness::waitFor([&] { return third.calls() == release; })) << third.calls();
        EXPECT_EQ(first.calls(), release);
    }
}

TEST(LiveKeepAwakeTest, TheBatteryLimitEndsTheSessionOnUPowersNoticeAndSaysSo) {
    Services services;
    ASSERT_EQ(services.mocks.size(), 4u);
    Session s(services.live());
    s.settings.setBatteryLimit({true, 20, true, false});
    s.controller.startFor(60);
    ASSERT_TRUE(s.controller.isActive());
    services.battery(19);
    // The daemon tells of a changed device; the controller reads the supply anew.
    ask(services.system.address(),
        "dbus.Interface(bus.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower'), "
        "'org.freedesktop.DBus.Mock').AddDischargingBattery('mock_BAT', 'Battery', 19.0, 600)");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !s.controller.isActive(); }));
    EXPECT_EQ(s.ended, (std::vector<KeepAwake::EndReason>{KeepAwake::EndReason::lowBattery}));
    const auto notices = services.calls("org.freedesktop.Notifications", "/org/freedesktop/Notifications");
    EXPECT_NE(notices.find("Der Mac darf wieder schlafen"), std::string::npos) << notices;
    EXPECT_NE(notices.find("Das Wachhalten endete, weil der Akku unter die eingestellte Grenze fiel."),
              std::string::npos)
        << notices;
}

// An app bundle whose main executable is a copy of sleep, started twice.
struct FixtureApp {
    testing::TempDir dir{"apps"};
    std::vector<pid_t> instances;

    FixtureApp() {
        const fs::path macos = dir / "Editor.app" / "Contents" / "MacOS";
        fs::create_directories(macos);
        fs::copy_file("/bin/sleep", macos / "Editor");
        std::ofstream(dir / "Editor.app" / "Contents" / "Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.Editor</string>
<key>CFBundleExecutable</key><string>Editor</string>
<key>CFBundleName</key><string>Editor</string>
</dict></plist>)";
        for (int i = 0; i < 2; ++i) {
            const std::string program = (macos / "Editor").string();
            char seconds[] = "600";
            char* arguments[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
            pid_t pid = -1;
            if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ) == 0)
                instances.push_back(pid);
        }
    }
    ~FixtureApp() {
        for (const pid_t pid : instances) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void end(std::size_t index) {
        ::kill(instances.at(index), SIGKILL);
        ::waitpid(instances.at(index), nullptr, 0);
    }
};

TEST(LiveKeepAwakeTest, AWhileAppSessionOutlivesOneInstanceAndEndsWithTheLast) {
    Services services;
    ASSERT_EQ(services.mocks.size(), 4u);
    FixtureApp app;
    ASSERT_EQ(app.instances.size(), 2u);
    Session s(services.live());
    const auto candidates = s.controller.runningApps();
    ASSERT_NE(std::find(candidates.begin(), candidates.end(), KeepAwakeApp{"com.example.Editor", "Editor"}),
              candidates.end());
    s.controller.startWhileApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"), false);
    ASSERT_TRUE(s.controller.isActive()) << s.controller.failureText().toStdString();

    app.end(0);
    // The ended instance's descriptor is readable now; one pass of the event loop handles it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.controller.isActive());
    app.end(1);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !s.controller.isActive(); }));
    EXPECT_EQ(s.ended, (std::vector<KeepAwake::EndReason>{KeepAwake::EndReason::appQuit}));
}

TEST(LiveKeepAwakeTest, WithoutASystemBusTheHoldIsRefused) {
    testing::TempDir nowhere;
    LiveKeepAwakePower::Services services;
    services.systemBus = QStringLiteral("unix:path=") + QString::fromStdString((nowhere / "no-bus").string());
    Session s(services);
    s.controller.startFor(120);
    EXPECT_FALSE(s.controller.isActive());
    EXPECT_EQ(s.controller.failureText(),
              QStringLiteral(
                  "Der Sitzungsdienst des Systems (logind) hat das Wachhalten abgelehnt oder läuft nicht."));
}

TEST(LiveKeepAwakeTest, TheCandidatesAreTheRegularAppsByName) {
    const auto app = [](std::int32_t pid, std::string id, std::optional<std::string> name,
                        bool regular = true) {
        RunningApplication a;
        a.pid = pid;
        a.bundleID = std::move(id);
        a.name = std::move(name);
        a.isRegular = regular;
        return a;
    };
    const auto apps = LiveKeepAwakePower::regularApps(
        {app(1, "com.example.Ten", "Editor 10"), app(2, "com.example.Two", "editor 2"),
         app(3, "app.kestrane.Kestrane", "Kestrane"), app(4, "com.example.Agent", "Agent", false),
         app(5, "com.example.Two", "editor 2"), app(6, "com.example.Bare", std::nullopt)},
        "app.kestrane.Kestrane");
    EXPECT_EQ(apps, (std::vector<KeepAwakeApp>{{"com.example.Bare", "com.example.Bare"},
                                               {"com.example.Two", "editor 2"},
                                               {"com.example.Ten", "Editor 10"}}));
}

} // namespace
} // namespace kestrane::ui

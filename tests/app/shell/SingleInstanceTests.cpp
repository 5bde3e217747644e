#include "app/shell/AppDelegate.h"
#include "app/shell/DeepLink.h"
#include "app/shell/SingleInstance.h"
#include "tests/app/shell/ShellWindowFixture.h"
#include "tests/support/gui/OwnAppEnvironment.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using ui::AppDelegate;
using ui::SingleInstance;
using ShownAreas = std::vector<std::optional<AppArea>>;

QString socketIn(const TempDir& folder) {
    return QString::fromStdString((folder / "app.socket").string());
}

TEST(SingleInstance, ALaterStartHandsItsLinkToTheRunningAppWhichShowsTheArea) {
    ShellWindowFixture shell;
    ASSERT_NE(shell.showMainWindow(), nullptr);
    TempDir runtime("runtime");

    SingleInstance running(socketIn(runtime));
    ASSERT_EQ(running.start({}), SingleInstance::Role::primary);
    AppDelegate delegate;
    delegate.setShow([&](std::optional<AppArea> area) {
        if (area) shell.app.request(*area);
    });
    QObject::connect(&running, &SingleInstance::messageReceived, &delegate,
                     &AppDelegate::handleInstanceMessage);

    SingleInstance later(socketIn(runtime));
    EXPECT_EQ(later.start({QStringLiteral("kestrane://open/systemJunk")}), SingleInstance::Role::handedOver);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return shell.module() == "systemJunk"; }));
}

TEST(SingleInstance, ASocketLeftByAnEndedAppIsTakenOver) {
    TempDir runtime("runtime");
    const std::string path = (runtime / "app.socket").string();
    // Bound and never listened on or removed: what a crashed app leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));

    SingleInstance instance(QString::fromStdString(path));
    EXPECT_EQ(instance.start({}), SingleInstance::Role::primary);
    EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST(SingleInstance, DropsMessagesThatAreForeignCutOffOrTooLong) {
    TempDir runtime("runtime");
    SingleInstance running(socketIn(runtime));
    ASSERT_EQ(running.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    const QByteArray header = "kestrane-start 1\n";
    const QByteArray payloads[] = {
        "kestrane://open/systemJunk\n",                                // no header
        header + "kestrane://open/systemJunk",                         // broken off before the end
        header + QByteArray(SingleInstance::messageLimit, 'x') + "\n", // too long
    };
    for (const QByteArray& payload : payloads) {
        QLocalSocket client;
        client.connectToServer(socketIn(runtime));
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(payload);
        client.waitForBytesWritten(2000);
        client.disconnectFromServer();
        QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(received.count(), 0);

    // The server still takes a proper message afterwards.
    SingleInstance later(socketIn(runtime));
    EXPECT_EQ(later.start({QStringLiteral("--login-start"), QStringLiteral("kestrane://open/tools")}),
              SingleInstance::Role::handedOver);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(),
              QStringList({QStringLiteral("--login-start"), QStringLiteral("kestrane://open/tools")}));
}

TEST(AppDelegate, TurnsWhatALaterStartHandsOverIntoAreasToShow) {
    const struct {
        QStringList arguments;
        ShownAreas shown;
    } cases[] = {
        // A plain start brings the window forward with the area unchanged.
        {{}, {std::nullopt}},
        // A start at login while the app runs changes nothing.
        {{QStringLiteral("--login-start")}, {}},
        // Each valid link in turn; the scheme's letter case does not matter.
        {{QStringLiteral("kestrane://open/systemJunk"), QStringLiteral("KESTRANE://open/history")},
         {AppArea::systemJunk, AppArea::history}},
        {{QStringLiteral("--login-start"), QStringLiteral("kestrane://open/tools")}, {AppArea::tools}},
        // Links naming no area are skipped without opening anything.
        {{QStringLiteral("kestrane://open/nothing"), QStringLiteral("https://open/systemJunk"),
          QStringLiteral("kestrane://open/privacy/more"), QStringLiteral("kestrane://show/privacy"),
          QStringLiteral("kestrane://open/SystemJunk")},
         {}},
    };
    for (const auto& c : cases) {
        AppDelegate delegate;
        ShownAreas shown;
        delegate.setShow([&](std::optional<AppArea> area) { shown.push_back(area); });
        delegate.handleInstanceMessage(c.arguments);
        EXPECT_EQ(shown, c.shown) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(AppDelegate, KeepsTheLastAreaUntilTheWindowOpenerExistsAndShowsItOnce) {
    AppDelegate delegate;
    delegate.openUrls({QStringLiteral("kestrane://open/privacy"), QStringLiteral("kestrane://open/health")});
    EXPECT_EQ(delegate.pending(), AppArea::health);

    ShownAreas shown;
    delegate.setShow([&](std::optional<AppArea> area) { shown.push_back(area); });
    delegate.showPending();
    delegate.showPending();
    EXPECT_EQ(shown, ShownAreas{AppArea::health});
    EXPECT_FALSE(delegate.pending().has_value());

    // A notification without an area, before the opener exists, clears what was
    // pending.
    AppDelegate early;
    early.openUrls({QStringLiteral("kestrane://open/privacy")});
    early.notificationClicked(std::nullopt);
    EXPECT_FALSE(early.pending().has_value());

    // Without a configured scheme no link opens anything.
    AppDelegate unconfigured;
    unconfigured.setUrlScheme({});
    unconfigured.openUrls({QStringLiteral("kestrane://open/privacy")});
    EXPECT_FALSE(unconfigured.pending().has_value());
}

TEST(AppDelegate, QuitsAfterTheLastWindowOnlyWithoutTrayIconAndKeepAwake) {
    const struct {
        bool menuBar;
        bool keepsAwake;
        bool quits;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const auto& c : cases) {
        AppDelegate delegate;
        delegate.setKeepsAwake([&] { return c.keepsAwake; });
        EXPECT_EQ(delegate.shouldQuitAfterLastWindowClosed(c.menuBar), c.quits) << c.menuBar << c.keepsAwake;
    }

    AppDelegate delegate;
    EXPECT_TRUE(delegate.reopen(false)); // no opener yet: the caller handles it
    ShownAreas shown;
    delegate.setShow([&](std::optional<AppArea> area) { shown.push_back(area); });
    EXPECT_TRUE(delegate.reopen(true));
    EXPECT_FALSE(delegate.reopen(false));
    EXPECT_EQ(shown, ShownAreas{std::nullopt});
}

#ifdef KESTRANE_APP_PATH

// The app's window on the X server, found through the process id Qt records on
// it.
std::optional<WId> windowOf(qint64 pid) {
    QProcess search;
    search.start(QStringLiteral("/usr/bin/xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid)});
    if (!search.waitForFinished(5000)) return std::nullopt;
    for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const WId id = line.trimmed().toULongLong(&ok);
        if (ok) {
            const QSize size = QGuiApplication::primaryScreen()->grabWindow(id).size();
            if (size.width() >= 1000 && size.height() >= 640) return id;
        }
    }
    return std::nullopt;
}

// A selected row lies on a violet gradient, the only one in the sidebar: the top of that band
// along a line just inside the rows' left edge. A band, not a pixel: the edges of text (the menu
// bar's titles) can tint a pixel or two.
std::optional<int> selectedRowTop(const QImage& image, int x) {
    constexpr int bandHeight = 12;
    int run = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor colour = image.pixelColor(x, y);
        const bool violet =
            colour.blue() > 120 && colour.blue() - colour.green() > 60 && colour.red() < colour.blue();
        run = violet ? run + 1 : 0;
        if (run == bandHeight) return y - bandHeight + 1;
    }
    return std::nullopt;
}

TEST(SingleInstance, TheRealAppHandsALinkFromASecondStartToTheFirst) {
    // How far apart the rows are: the same window, drawn in this process. Only the distance counts:
    // the brand block above the rows differs (the app finds its brand files beside it).
    // It is closed before the app starts: its animated backdrop would be drawn the whole time.
    int distance = 0;
    int probe = 0;
    {
        ShellWindowFixture reference;
        ASSERT_NE(reference.showMainWindow(), nullptr);
        const QRectF vezodEdav = reference.rectOf(QStringLiteral("sidebarItem-vezodEdav"));
        distance = int(reference.rectOf(QStringLiteral("sidebarItem-systemJunk")).top() - vezodEdav.top());
        probe = int(vezodEdav.left()) + 4;
    }

    TempDir home("home");
    TempDir runtime("runtime");
    // Motion held still: the app then draws the new selection without queueing behind decorative
    // frames.
    const QProcessEnvironment environment = ownAppEnvironment(home.path(), runtime.path());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(KESTRANE_APP_PATH), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    std::optional<WId> window;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            return fs::exists(runtime / "app.kestrane.Kestrane.socket") &&
                   (window = windowOf(first.processId()));
        },
        std::chrono::seconds(60)));
    const auto grab = [&] { return QGuiApplication::primaryScreen()->grabWindow(*window).toImage(); };
    // The selection is looked for many times a second: only the probe's column of the window is
    // read from the X server, not the whole window.
    const auto selectionTop = [&] {
        return selectedRowTop(
            QGuiApplication::primaryScreen()->grabWindow(*window, probe, 0, 1, -1).toImage(), 0);
    };
    std::optional<int> before;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (before = selectionTop()).has_value(); },
                                    std::chrono::seconds(150)));

    // A later start with a link ends at once; the running app selects the link's area. A third
    // start goes back to Vezod Edav, which tells how far the selection moved.
    const auto startWith = [&](const QString& link) {
        QProcess later;
        later.setProcessEnvironment(environment);
        later.start(QStringLiteral(KESTRANE_APP_PATH), {link});
        EXPECT_TRUE(later.waitForFinished(60000));
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
    };
    // The band's place once it has stopped moving (the brand's logo may still arrive and push the
    // rows down) and satisfies `placed`.
    const auto settledSelection = [&](const std::function<bool(int)>& placed) {
        std::optional<int> top;
        EXPECT_TRUE(QmlHarness::waitFor(
            [&] {
                const auto earlier = selectionTop();
                QTest::qWait(1000);
                top = selectionTop();
                return top.has_value() && top == earlier && placed(*top);
            },
            // A sanitizer build of the app on a busy machine can take minutes to draw the change.
            std::chrono::seconds(150)));
        return top.value_or(-1);
    };
    startWith(QStringLiteral("kestrane://open/systemJunk"));
    // Systemmüll lies at least a row's distance below Vezod Edav, whatever the brand adds above.
    const int systemJunkTop = settledSelection([&](int top) { return top >= *before + distance; });
    grab().save(QStringLiteral(KESTRANE_SCREENSHOT_DIR) + QStringLiteral("/shell-second-start.png"));
    startWith(QStringLiteral("kestrane://open/vezodEdav"));
    const int vezodEdavTop = settledSelection([&](int top) { return top < systemJunkTop; });
    EXPECT_EQ(systemJunkTop - vezodEdavTop, distance);

    // Quit as a user does, with the app's own keys (Ctrl+Q), so its whole teardown runs.
    const QString id = QString::number(*window);
    QProcess::execute(QStringLiteral("/usr/bin/xdotool"),
                      {QStringLiteral("windowfocus"), id, QStringLiteral("key"),
                       QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    const bool quit = first.waitForFinished(60000);
    if (!quit) first.terminate();
    ASSERT_TRUE(quit || first.waitForFinished(20000));
    EXPECT_TRUE(quit) << "Ctrl+Q did not quit the app";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    // The app's views load and go without a single QML warning.
    const QString errors = QString::fromUtf8(first.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("qrc:/"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("TypeError"))) << errors.toStdString();
}

#endif

} // namespace
} // namespace kestrane::testing

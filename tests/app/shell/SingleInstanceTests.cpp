#include "app/shell/AppDelegate.h"
#include "app/shell/DeepLink.h"
#include "app/shell/SingleInstance.h"
#include "kestrane/BuildSettings.h"
#include "tests/app/shell/ShellWindowFixture.h"
#include "tests/fixtures/EnvironmentVariable.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/support/gui/OwnAppEnvironment.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSignalSpy>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
using ui::AppDelegate;
using ui::DeepLink;
using ui::SingleInstance;
using ShownAreas = std::vector<std::optional<AppArea>>;

QString socketIn(const TempDir& folder) {
    return QString::fromStdString((folder / "app.socket").string());
}

// The socket the app of this build listens on, in its runtime folder.
std::string ownSocketName() {
    return std::string(BuildSettings::bundleIdentifier) + ".socket";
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

// The installed app and a development build (".dev") on one login each run: neither hands its start
// to the other, because each listens on the socket of its own bundle identifier.
TEST(SingleInstance, EachEditionListensOnTheSocketOfItsOwnBundleIdentifier) {
    const QString installed = SingleInstance::defaultSocketPath("app.kestrane.Kestrane");
    const QString development = SingleInstance::defaultSocketPath("app.kestrane.Kestrane.dev");
    ASSERT_FALSE(installed.isEmpty());
    EXPECT_EQ(QFileInfo(installed).fileName(), QStringLiteral("app.kestrane.Kestrane.socket"));
    EXPECT_EQ(QFileInfo(development).fileName(), QStringLiteral("app.kestrane.Kestrane.dev.socket"));
    EXPECT_EQ(QFileInfo(development).path(), QFileInfo(installed).path());
    EXPECT_EQ(QFileInfo(SingleInstance::defaultSocketPath()).fileName(),
              QString::fromStdString(ownSocketName()));

    SingleInstance first(installed);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    SingleInstance second(development);
    EXPECT_EQ(second.start({QStringLiteral("kestrane://open/tools")}, std::chrono::milliseconds(500)),
              SingleInstance::Role::primary);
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

// Another local user made the folders a start without a runtime folder of its own would fall back
// to, and listens where a relative socket name is looked up: no start reaches that user, and the
// app runs on its own, listening only in a folder of this user alone.
TEST(SingleInstance, NoStartReachesAnotherUsersFoldersOrListenerAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const passwd& other = testing::nobody();
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    const auto othersFolder = [&](const fs::path& folder) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        ASSERT_EQ(::chown(folder.c_str(), other.pw_uid, other.pw_gid), 0);
    };
    const struct {
        const char* name;
        std::function<std::optional<fs::path>(const fs::path&)> runtime; // the variable, or unset
        std::function<void(const fs::path&)> plantInTemporary;
        bool listens; // else the app runs alone
    } cases[] = {
        {"no runtime folder, Qt's fallback planted", [](const fs::path&) { return std::nullopt; },
         [&](const fs::path& tmp) { othersFolder(tmp / ("runtime-" + user)); }, true},
        {"runtime folder of another user",
         [&](const fs::path& tmp) {
             othersFolder(tmp / "theirs");
             return std::optional(tmp / "theirs");
         },
         [](const fs::path&) {}, true},
        {"own runtime folder open to others",
         [](const fs::path& tmp) {
             fs::create_directories(tmp / "open");
             ::chmod((tmp / "open").c_str(), 0755);
             return std::optional(tmp / "open");
         },
         [](const fs::path&) {}, true},
        {"relative runtime folder", [](const fs::path&) { return std::optional<fs::path>("run"); },
         [](const fs::path&) {}, true},
        {"the private temporary folder planted too", [](const fs::path&) { return std::nullopt; },
         [&](const fs::path& tmp) {
             othersFolder(tmp / ("runtime-" + user));
             othersFolder(tmp / ("kestrane-" + std::to_string(::getuid())));
         },
         false},
    };
    const char* runtimeBefore = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtimeBefore ? runtimeBefore : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp("tmp");
        const testing::EnvironmentVariable temporary("TMPDIR", tmp.path().string());
        c.plantInTemporary(tmp.path());
        QLocalServer listener;
        ASSERT_TRUE(listener.listen(QString::fromStdString((tmp / ownSocketName()).string())));
        if (const auto runtime = c.runtime(tmp.path()))
            ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");

        const QString path = SingleInstance::defaultSocketPath();
        SingleInstance instance(path);
        EXPECT_EQ(instance.start({QStringLiteral("kestrane://open/tools")}, std::chrono::milliseconds(500)),
                  c.listens ? SingleInstance::Role::primary : SingleInstance::Role::alone);
        EXPECT_FALSE(listener.waitForNewConnection(100));
        if (c.listens) {
            EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
            struct stat folder {};
            ASSERT_EQ(::lstat(QFileInfo(path).path().toLocal8Bit().constData(), &folder), 0);
            EXPECT_TRUE(S_ISDIR(folder.st_mode));
            EXPECT_EQ(folder.st_uid, ::geteuid());
            EXPECT_EQ(folder.st_mode & 077, 0u);
        }
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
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

TEST(DeepLink, TheSchemeIsTheOneTheAppsInformationNamesElseTheBuilds) {
    const struct {
        QVariantMap information;
        QString scheme;
    } cases[] = {
        {{{QStringLiteral("KestraneURLScheme"), QStringLiteral("kestrane-beta")}},
         QStringLiteral("kestrane-beta")},
        {{}, DeepLink::scheme()},
        {{{QStringLiteral("KestraneURLScheme"), QString()}}, DeepLink::scheme()},
        {{{QStringLiteral("KestraneURLScheme"), 7}}, DeepLink::scheme()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeepLink::scheme(c.information), c.scheme) << c.scheme.toStdString();
    EXPECT_FALSE(DeepLink::scheme().isEmpty());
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

// The app's main window on the X server, found through the process id Qt records on it. One
// search waits until the app has mapped a window (xdotool's --sync) while the event loop runs: a
// search started anew at every poll forked this large process hundreds of times while the app
// started.
std::optional<WId> windowOf(qint64 pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return std::nullopt;
        QProcess search;
        search.start(QStringLiteral("/usr/bin/xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid)});
        if (!QmlHarness::waitFor([&] { return search.state() == QProcess::NotRunning; }, left)) {
            search.kill();
            search.waitForFinished();
            return std::nullopt;
        }
        for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const WId id = line.trimmed().toULongLong(&ok);
            if (ok) {
                const QSize size = QGuiApplication::primaryScreen()->grabWindow(id).size();
                if (size.width() >= 1000 && size.height() >= 640) return id;
            }
        }
    }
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
    const std::optional<WId> window = windowOf(first.processId(), std::chrono::seconds(60));
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return fs::exists(runtime / ownSocketName()); }, std::chrono::seconds(60)));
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

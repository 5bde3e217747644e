// The real app on a desktop of its own: an X server the size of a 14-inch laptop's screen with a
// window manager, logind's stand-in on a system bus of the test's own, the island switched on. A
// keep-awake session peeks at the notch, the island comes to rest around it, opens under the
// pointer and lets a click beside it through to the window below. The app is read from outside
// through the accessibility bus and the window list, and driven with the pointer.
#include "app/core/settings/UserDefaults.h"
#include "tests/app/keepawake/KeepAwakeServices.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/gui/AccessibilityTree.h"
#include "tests/support/gui/AppQuit.h"
#include "tests/support/gui/OwnAppEnvironment.h"
#include "tests/support/gui/OwnDesktop.h"
#include "tests/support/gui/QmlHarness.h"
#include "tests/support/gui/RealApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using keepawaketest::Services;
using testing::AccessibilityTree;
using testing::QmlHarness;
using testing::smallestShowing;

#ifdef KESTRANE_APP_PATH

// The desktop of the test's own, with pictures of it.
class OwnDesktop : public testing::OwnDesktop {
public:
    using testing::OwnDesktop::OwnDesktop;

    // The screen as a PNG, and beside it the island's window alone ("-island"): the window's own
    // picture holds the island, transparent round it.
    static void screenshot(const QString& name, const QString& window) {
        const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR "/notch");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        picture().save(path + QStringLiteral(".png"));
        const QString id = run(QStringLiteral("/usr/bin/xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--name"), window})
                               .trimmed();
        if (!id.isEmpty())
            dump(folder, {QStringLiteral("-id"), id}).save(path + QStringLiteral("-island.png"));
    }

    // Whether the window shows content beyond a bare black body, below the notch's height: the
    // island's cards have drawn, not only its outline.
    static bool showsContent(const QString& window) {
        const QString id = run(QStringLiteral("/usr/bin/xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--name"), window})
                               .trimmed();
        if (id.isEmpty()) return false;
        const QImage picture = dump(QDir::tempPath(), {QStringLiteral("-id"), id});
        for (int y = 40; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2) {
                const QRgb pixel = picture.pixel(x, y);
                if (qAlpha(pixel) == 255 && (qRed(pixel) | qGreen(pixel) | qBlue(pixel)) > 0x10) return true;
            }
        return false;
    }

    // The picture of a window dump (xwd), or a null image.
    static QImage dump(const QString& folder, QStringList arguments) {
        const QString file = folder + QStringLiteral("/kestrane-dump-") +
                             QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".xwd");
        arguments << QStringLiteral("-silent") << QStringLiteral("-out") << file;
        run(QStringLiteral("/usr/bin/xwd"), arguments);
        QFile read(file);
        const QImage image = read.open(QIODevice::ReadOnly) ? dumpImage(read.readAll()) : QImage();
        read.close();
        QFile::remove(file);
        return image;
    }

    // The picture of a window dump as the test server writes it: depth 24 (three or four bytes a
    // pixel) or 32 (premultiplied alpha), in the byte order of this machine, lines padded; a null
    // image for any other.
    static QImage dumpImage(const QByteArray& dump) {
        const auto field = [&](int index) -> quint32 {
            if (dump.size() < (index + 1) * 4) return 0;
            return qFromBigEndian<quint32>(dump.constData() + index * 4);
        };
        const quint32 headerSize = field(0), format = field(2), depth = field(3), width = field(4),
                      height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                      bytesPerLine = field(12), colours = field(19);
        const qint64 start = qint64(headerSize) + qint64(colours) * 12;
        const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        QImage::Format pixels = QImage::Format_Invalid;
        if (depth == 24 && bitsPerPixel == 24) pixels = QImage::Format_BGR888;
        if (depth == 24 && bitsPerPixel == 32) pixels = QImage::Format_RGB32;
        if (depth == 32 && bitsPerPixel == 32) pixels = QImage::Format_ARGB32_Premultiplied;
        if (format != 2 || pixels == QImage::Format_Invalid || (byteOrder == 0) != littleEndian ||
            width == 0 || height == 0 || bytesPerLine < width * (bitsPerPixel / 8) ||
            start + qint64(bytesPerLine) * height > dump.size())
            return {};
        const QImage image(reinterpret_cast<const uchar*>(dump.constData() + start), int(width), int(height),
                           int(bytesPerLine), pixels);
        return image.copy();
    }
};

const QString panelName = QStringLiteral("Kestrane-Insel");

// The panel at rest round the notch: the bare notch, or with room for the glow (a session's, or a
// warning's where this machine's disk or memory raises one).
bool resting() {
    const QRect frame = OwnDesktop::frameOf(panelName);
    return frame == QRect(656, 0, 200, 32) || frame == QRect(646, 0, 220, 42);
}

// Starts the app and waits until its main window shows on the accessibility bus.
bool startedWithItsWindow(QProcess& app, const QProcessEnvironment& environment,
                          const AccessibilityTree& tree) {
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(KESTRANE_APP_PATH), {});
    return app.waitForStarted(10000) && testing::firstFrameShows(tree, QStringLiteral("Wach halten"));
}

// What the app runs on: the bus stand-ins, a desktop of the test's own the size of a 14-inch
// laptop's screen, and a home and runtime folder of its own whose settings the test sets.
struct OwnApp {
    Services services{std::getenv("DBUS_SESSION_BUS_ADDRESS")};
    OwnDesktop desktop{QStringLiteral("1512x982")};
    testing::TempDir home{"home"};
    testing::TempDir runtime{"runtime"};

    void setTrue(const char* key) {
        UserDefaults(home / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json").set(PreferenceValue(true), key);
    }
    QProcessEnvironment environment() const {
        return services.readableEnvironment(home.path(), runtime.path());
    }
};

// How often the app opened the kernel's CPU and memory counters and asked for a disk's free space
// in a span of `seconds`, watched from outside by strace (all its threads).
struct SystemReads {
    int stat = 0;
    int meminfo = 0;
    int statfs = 0;
};
SystemReads systemReadsDuring(qint64 pid, int seconds) {
    testing::TempDir folder("trace");
    const QString log = QString::fromStdString((folder / "trace.txt").string());
    OwnDesktop::run(QStringLiteral("/usr/bin/timeout"),
                    {QStringLiteral("-s"), QStringLiteral("INT"), QString::number(seconds),
                     QStringLiteral("/usr/bin/strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
                     QStringLiteral("-e"), QStringLiteral("trace=openat,statfs,fstatfs"),
                     QStringLiteral("-o"), log, QStringLiteral("-p"), QString::number(pid)});
    QFile file(log);
    SystemReads reads;
    if (!file.open(QIODevice::ReadOnly)) return reads;
    for (const QByteArray& line : file.readAll().split('\n')) {
        reads.stat += line.contains("\"/proc/stat\"") ? 1 : 0;
        reads.meminfo += line.contains("\"/proc/meminfo\"") ? 1 : 0;
        reads.statfs += line.contains("statfs(") ? 1 : 0;
    }
    return reads;
}

TEST(NotchIslandApp, TheRealAppPeeksAtASessionRestsAtTheNotchOpensUnderThePointerAndLetsClicksThrough) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    OwnApp own;
    ASSERT_EQ(own.services.mocks.size(), 4u) << "the bus stand-ins did not start";
    ASSERT_TRUE(own.desktop.ready()) << "no desktop of the test's own on \""
                                     << own.desktop.display().toStdString()
                                     << "\": " << own.desktop.manager.toStdString();
    own.setTrue("NotchIsland");

    // A plain window under the notch, behind everything the app shows.
    QProcess below;
    below.start(QStringLiteral("/usr/bin/xterm"),
                {QStringLiteral("-geometry"), QStringLiteral("120x30+300+0"), QStringLiteral("-title"),
                 QStringLiteral("below")});
    ASSERT_TRUE(below.waitForStarted(10000));
    ASSERT_TRUE(
        QmlHarness::waitFor([] { return !OwnDesktop::frameOf(QStringLiteral("below")).isEmpty(); }, 30s));

    QProcess app;
    AccessibilityTree tree;
    ASSERT_TRUE(startedWithItsWindow(app, own.environment(), tree));
    ASSERT_TRUE(QmlHarness::waitFor([] { return resting(); }, 60s))
        << "the panel rests elsewhere: " << OwnDesktop::frameOf(panelName).width();

    ASSERT_TRUE(testing::clickAt(smallestShowing(tree, QStringLiteral("Wach halten"))));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Für 2 Std. wach halten")); }, 150s));
    ASSERT_TRUE(testing::clickAt(smallestShowing(tree, QStringLiteral("Für 2 Std. wach halten"))));

    // The peek: the panel takes its expanded frame, centred on the notch from the screen's top ...
    ASSERT_TRUE(
        QmlHarness::waitFor([] { return OwnDesktop::frameOf(panelName) == QRect(496, 0, 520, 470); }, 60s))
        << "no peek";
    // The desktop runs no compositor: only the island's part of the panel is drawn, the rest of
    // its frame shows the windows below instead of black.
    EXPECT_TRUE(QmlHarness::waitFor(
        [] {
            return OwnDesktop::run(QStringLiteral("/usr/bin/xwininfo"),
                                   {QStringLiteral("-shape"), QStringLiteral("-name"), panelName})
                .contains(QStringLiteral("Window shape extents:"));
        },
        10s));
    OwnDesktop::screenshot(QStringLiteral("island-peek"), panelName);
    // ... and about 3.5 s later rests round the notch with room for the session's glow.
    ASSERT_TRUE(
        QmlHarness::waitFor([] { return OwnDesktop::frameOf(panelName) == QRect(646, 0, 220, 42); }, 60s))
        << "the peek did not end";
    // Closed, the island reads no system values.
    const SystemReads closed = systemReadsDuring(app.processId(), 3);
    EXPECT_EQ(closed.stat + closed.meminfo + closed.statfs, 0)
        << "closed, the app read /proc/stat " << closed.stat << " times, /proc/meminfo " << closed.meminfo
        << " times and a disk's free space " << closed.statfs << " times";

    // The pointer over the island opens it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("756"), QStringLiteral("16")}),
              0);
    ASSERT_TRUE(
        QmlHarness::waitFor([] { return OwnDesktop::frameOf(panelName) == QRect(496, 0, 520, 470); }, 60s))
        << "the island did not open";
    EXPECT_TRUE(QmlHarness::waitFor([] { return OwnDesktop::showsContent(panelName); }, 30s))
        << "an empty island";
    // Open, it samples them.
    const SystemReads open = systemReadsDuring(app.processId(), 3);
    EXPECT_GT(open.stat, 0);
    EXPECT_GT(open.meminfo, 0);
    EXPECT_GT(open.statfs, 0);
    OwnDesktop::screenshot(QStringLiteral("island-open"), panelName);
    // Read from outside, the open island holds the session's card.
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Wischen: +15 Min. je Schritt")); }, 60s))
        << "the session's card is not on the accessibility bus";

    // A click inside the panel's frame but beside the island reaches the terminal below; raised
    // above the app's window, yet not the active one until the click lands in it.
    const QString terminal =
        OwnDesktop::run(QStringLiteral("/usr/bin/xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^below$")})
            .trimmed();
    ASSERT_FALSE(terminal.isEmpty());
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("windowraise"), terminal}), 0);
    ASSERT_NE(
        OwnDesktop::run(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("getactivewindow")}).trimmed(),
        terminal);
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("505"), QStringLiteral("300"),
                                 QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] {
            return OwnDesktop::run(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("getactivewindow")})
                       .trimmed() == terminal;
        },
        30s))
        << "the click stayed in the panel";

    // The pointer gone, the island closes; a screen reader's commands open it, add an hour and end
    // the session, and close it again.
    ASSERT_TRUE(QmlHarness::waitFor([] { return resting(); }, 60s)) << "the island stayed open";
    const auto element = [&tree]() -> std::optional<AccessibilityTree::Node> {
        for (AccessibilityTree::Node& node : tree.nodes())
            if (node.showing && node.name == panelName && !tree.actions(node).isEmpty()) return node;
        return std::nullopt;
    };
    const std::optional<AccessibilityTree::Node> island = element();
    ASSERT_TRUE(island) << "the island offers no actions";
    EXPECT_EQ(tree.actions(*island),
              (QStringList{QStringLiteral("Öffnen"), QStringLiteral("Eine Stunde mehr"),
                           QStringLiteral("Wachhalten beenden")}));
    ASSERT_TRUE(tree.act(*island, QStringLiteral("Öffnen")));
    ASSERT_TRUE(
        QmlHarness::waitFor([] { return OwnDesktop::frameOf(panelName) == QRect(496, 0, 520, 470); }, 60s))
        << "\"Öffnen\" did not open the island";
    // Two hours from now count down from 1:59:59; an hour more from 2:59:59.
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return !tree.shownStartingWith(QStringLiteral("1:5")).isEmpty(); }, 60s));
    ASSERT_TRUE(tree.act(*island, QStringLiteral("Eine Stunde mehr")));
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return !tree.shownStartingWith(QStringLiteral("2:5")).isEmpty(); }, 60s))
        << "\"Eine Stunde mehr\" added no hour";
    ASSERT_TRUE(tree.act(*island, QStringLiteral("Wachhalten beenden")));
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return tree.actions(*island) == QStringList{QStringLiteral("Schließen")}; }, 60s))
        << "the session did not end";
    EXPECT_FALSE(tree.shows(QStringLiteral("Wischen: +15 Min. je Schritt")));
    ASSERT_TRUE(tree.act(*island, QStringLiteral("Schließen")));
    EXPECT_TRUE(QmlHarness::waitFor([] { return resting(); }, 60s)) << "\"Schließen\" left the island open";

    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
    below.terminate();
    below.waitForFinished(10000);
}

// The island's drawn shape in screen coordinates, from the X server's bounding shape of its window;
// empty while the window has none.
QRect drawnShape(const QRect& frame) {
    const QString info = OwnDesktop::run(QStringLiteral("/usr/bin/xwininfo"),
                                         {QStringLiteral("-shape"), QStringLiteral("-name"), panelName});
    const QRegularExpressionMatch extents =
        QRegularExpression(QStringLiteral("Window shape extents:\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"))
            .match(info);
    if (!extents.hasMatch()) return {};
    return QRect(frame.x() + extents.captured(3).toInt(), frame.y() + extents.captured(4).toInt(),
                 extents.captured(1).toInt(), extents.captured(2).toInt());
}

// Without a compositing manager the X server itself draws the island's window: during the intro
// the main window's headline, under the panel's frame but beside the island, shows on the screen
// as it does once the island is gone, not under an opaque box.
TEST(NotchIslandApp, TheRealAppsIntroLeavesTheHeadlineBesideTheIslandToBeSeenWithoutACompositor) {
    OwnApp own;
    ASSERT_EQ(own.services.mocks.size(), 4u) << "the bus stand-ins did not start";
    ASSERT_TRUE(own.desktop.ready()) << own.desktop.manager.toStdString();
    // Neither switched on nor asked yet: the island introduces itself.
    const QProcessEnvironment environment = own.environment();
    UserDefaults(own.home / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json")
        .set(PreferenceValue(false), "NotchIslandIntroShown");
    QProcess app;
    AccessibilityTree tree;
    ASSERT_TRUE(startedWithItsWindow(app, environment, tree));
    const QRect window = OwnDesktop::frameOf(QStringLiteral("Kestrane"));
    ASSERT_FALSE(window.isEmpty()) << "no main window";

    const QRect expanded(496, 0, 520, 470);
    QRect frame;
    QRect shape;
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] {
            frame = OwnDesktop::frameOf(panelName);
            shape = frame == expanded ? drawnShape(expanded) : QRect();
            // The intro's 460×172 box with the rim its hit shape adds, not the whole frame.
            return shape.width() >= 460 && shape.height() >= 172 && shape.height() < expanded.height() / 2 &&
                   OwnDesktop::showsContent(panelName);
        },
        30s))
        << "no intro drawn in its shape: frame " << frame.width() << "x" << frame.height() << "+" << frame.x()
        << "+" << frame.y() << ", shape " << shape.width() << "x" << shape.height();
    const QImage during = OwnDesktop::picture();
    OwnDesktop::screenshot(QStringLiteral("island-intro"), panelName);
    // The headline's band: inside the panel's frame and the main window, below the island.
    const QRect band = QRect(QPoint(expanded.left(), shape.bottom() + 1), expanded.bottomRight()) & window;
    ASSERT_GE(band.height(), 100) << "the main window lies elsewhere: " << window.y();
    ASSERT_GE(band.width(), 300) << "the main window lies elsewhere: " << window.x();

    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Nein danke")); }, 30s));
    ASSERT_TRUE(testing::clickAt(smallestShowing(tree, QStringLiteral("Nein danke"))));
    ASSERT_TRUE(QmlHarness::waitFor([] { return OwnDesktop::frameOf(panelName).isEmpty(); }, 30s))
        << "the island stayed after \"Nein danke\"";
    const QImage after = OwnDesktop::picture();
    ASSERT_FALSE(during.isNull() || after.isNull()) << "no picture of the screen";

    int differing = 0;
    int lit = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb seen = during.pixel(x, y);
            const QRgb bare = after.pixel(x, y);
            const int apart =
                std::max({std::abs(qRed(seen) - qRed(bare)), std::abs(qGreen(seen) - qGreen(bare)),
                          std::abs(qBlue(seen) - qBlue(bare))});
            differing += apart > 24 ? 1 : 0;
            lit += qGray(bare) > 0x80 ? 1 : 0;
        }
    const int pixels = band.width() * band.height();
    EXPECT_GT(lit, 200) << "no text in the band, so it shows no headline";
    EXPECT_LT(differing, pixels / 100) << differing << " of " << pixels << " pixels beside the island differ";

    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
}

TEST(NotchIslandApp, TheRealAppSwitchedOnInItsSettingsWindowShowsTheSystemValuesMovingWhenOpen) {
    OwnApp own;
    ASSERT_EQ(own.services.mocks.size(), 4u) << "the bus stand-ins did not start";
    ASSERT_TRUE(own.desktop.ready()) << own.desktop.manager.toStdString();
    // The island's question answered, the island itself not switched on.
    own.setTrue("NotchIslandIntroShown");
    QProcess app;
    AccessibilityTree tree;
    ASSERT_TRUE(startedWithItsWindow(app, own.environment(), tree));
    EXPECT_TRUE(OwnDesktop::frameOf(panelName).isEmpty()) << "an island nobody switched on";

    // The settings window through the app's menu, and the island's switch in it.
    ASSERT_TRUE(testing::clickAt(smallestShowing(tree, QStringLiteral("Kestrane"))));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Einstellungen …")); }, 60s))
        << "no app menu";
    ASSERT_TRUE(testing::clickAt(smallestShowing(tree, QStringLiteral("Einstellungen …"))));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tree.shows(QStringLiteral("Insel an der Notch")); }, 150s))
        << "no settings window";
    ASSERT_TRUE(testing::clickAt(smallestShowing(tree, QStringLiteral("Insel an der Notch"))));
    ASSERT_TRUE(QmlHarness::waitFor([] { return resting(); }, 60s)) << "the switch brought no island";

    // Each tile reads its title with its value, once the pointer has opened the island. Switched
    // on, the island first announces the warnings that hold on this machine; an alert stays while
    // the pointer is over it and does not open into the tiles. So the pointer keeps away until the
    // island is back at rest, and only then comes onto it; where an alert came up in between, it
    // leaves again and waits for that alert's end.
    const auto tile = [&tree](const char* title) {
        return tree.shownStartingWith(QString::fromUtf8(title) + QStringLiteral(", "));
    };
    const auto pointAt = [](const char* y) {
        return QProcess::execute(
                   QStringLiteral("/usr/bin/xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("756"), QString::fromLatin1(y)}) == 0;
    };
    const bool opened = QmlHarness::waitFor(
        [&] {
            return pointAt("600") && QmlHarness::waitFor([] { return resting(); }, 60s) && pointAt("16") &&
                   QmlHarness::waitFor([&] { return !tile("CPU").isEmpty(); }, 10s);
        },
        240s);
    if (!opened) OwnDesktop::screenshot(QStringLiteral("island-switched-on-closed"), panelName);
    ASSERT_TRUE(opened) << "no CPU tile among: " << [&tree] {
        QStringList names;
        for (const AccessibilityTree::Node& node : tree.nodes())
            if (node.showing) names << node.name;
        return names.join(QStringLiteral(" | ")).toStdString();
    }();
    EXPECT_EQ(OwnDesktop::frameOf(panelName), QRect(496, 0, 520, 470));
    EXPECT_FALSE(tile("Arbeitsspeicher").isEmpty());
    EXPECT_FALSE(tile("Festplatte").isEmpty());
    // The values move: a busy processor may stay at 100 % for a while, so the three are read as one.
    const auto values = [&tile] {
        return tile("CPU") + QLatin1Char('|') + tile("Arbeitsspeicher") + QLatin1Char('|') +
               tile("Festplatte");
    };
    const QString first = values();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return values() != first; }, 60s)) << first.toStdString();
    // This machine has no battery: no tile for one.
    EXPECT_TRUE(tree.shownStartingWith(QStringLiteral("Akku")).isEmpty());
    OwnDesktop::screenshot(QStringLiteral("island-switched-on"), panelName);

    EXPECT_TRUE(testing::quitWithItsKeys(app)) << "Ctrl+Q did not quit the app";
    testing::expectCleanViews(app);
}

#ifdef KESTRANE_NOTCH_COVER

// The app with the island switched on, at rest round the notch of its own desktop.
struct RestingIsland {
    Services services{std::getenv("DBUS_SESSION_BUS_ADDRESS")};
    OwnDesktop desktop{QStringLiteral("1512x982")};
    testing::TempDir home{"home"};
    testing::TempDir runtime{"runtime"};
    QProcess app;

    bool start() {
        QProcessEnvironment environment = testing::ownAppEnvironment(home.path(), runtime.path());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QString::fromStdString(services.system.address()));
        UserDefaults(home / "XDG_CONFIG_HOME" / "Kestrane" / "defaults.json")
            .set(PreferenceValue(true), "NotchIsland");
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(KESTRANE_APP_PATH), {});
        return desktop.ready() && app.waitForStarted(10000) &&
               QmlHarness::waitFor([] { return shown(); }, 150s);
    }
    static bool shown() { return resting(); }
    // Mapped round the notch, whatever it shows first: at rest, or announcing a warning that holds
    // on this machine anew, since the island forgets its warnings while it is away.
    static bool atTheNotch() {
        const QRect frame = OwnDesktop::frameOf(panelName);
        return !frame.isEmpty() && frame.top() == 0 && frame.x() + frame.width() / 2 == 756;
    }
};

// Another application's window: the fixture program run from inside an app bundle, as an app runs.
class Cover {
public:
    Cover(const std::filesystem::path& home, const QStringList& arguments) {
        const auto folder = home / "Cover.app" / "Contents" / "MacOS";
        std::filesystem::create_directories(folder);
        const auto program = folder / "Cover";
        std::filesystem::copy_file(KESTRANE_NOTCH_COVER, program,
                                   std::filesystem::copy_options::overwrite_existing);
        process_.start(QString::fromStdString(program.string()), arguments);
    }
    ~Cover() { quit(); }
    bool mapped() {
        return process_.waitForStarted(10000) &&
               QmlHarness::waitFor(
                   [] { return !OwnDesktop::frameOf(QStringLiteral("notch cover")).isEmpty(); }, 60s);
    }
    void quit() {
        process_.terminate();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
};

TEST(NotchIslandApp, TheRealAppGivesWayToAnotherAppsDockWindowOverTheNotchAndReturnsWhenItQuits) {
    RestingIsland island;
    ASSERT_TRUE(island.start()) << "the island did not come to rest at the notch";

    // An ordinary window over the notch and a dock across the whole screen leave it where it is.
    const QStringList harmless[] = {
        {QStringLiteral("normal"), QStringLiteral("500"), QStringLiteral("0"), QStringLiteral("500"),
         QStringLiteral("300")},
        {QStringLiteral("dock"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1512"),
         QStringLiteral("40")},
    };
    for (const QStringList& arguments : harmless) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        Cover cover(island.home.path(), arguments);
        ASSERT_TRUE(cover.mapped());
        EXPECT_FALSE(QmlHarness::waitFor([] { return !RestingIsland::atTheNotch(); }, 4s))
            << "the island gave way";
    }

    // A 300-wide dock over the notch's centre: the island goes, and comes back once it quits. How
    // long each took is only recorded: a sanitizer build on a busy machine is far slower than the
    // app, and the times themselves are the benchmark's to measure.
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
    };
    Cover cover(island.home.path(), {QStringLiteral("dock"), QStringLiteral("606"), QStringLiteral("0"),
                                     QStringLiteral("300"), QStringLiteral("40")});
    ASSERT_TRUE(cover.mapped());
    const auto mapped = std::chrono::steady_clock::now();
    EXPECT_TRUE(QmlHarness::waitFor([] { return OwnDesktop::frameOf(panelName).isEmpty(); }, 60s))
        << "the island stayed under the dock";
    ::testing::Test::RecordProperty("goneAfterMs", since(mapped));
    cover.quit();
    const auto quit = std::chrono::steady_clock::now();
    EXPECT_TRUE(QmlHarness::waitFor([] { return RestingIsland::atTheNotch(); }, 60s))
        << "the island did not return";
    ::testing::Test::RecordProperty("returnedAfterMs", since(quit));

    EXPECT_TRUE(testing::quitWithItsKeys(island.app));
    testing::expectCleanViews(island.app);
}

#endif

#endif

} // namespace
} // namespace kestrane::ui

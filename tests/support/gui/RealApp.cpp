/*
 * Operates a separately started app through its accessibility tree and the real pointer. After
 * startOwnApp and firstFrameShows, a test clicks by name with clickOn, or passes the box from
 * smallestShowing to clickAt when several objects share a name. The app and xdotool both take
 * their display from this process's environment.
 */
#include "tests/support/gui/RealApp.h"

#include "tests/support/gui/OwnAppEnvironment.h"
#include "tests/support/gui/QmlHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStringList>
#include <QTest>

namespace kestrane::testing {

bool startOwnApp(QProcess& app, const QString& program, const std::filesystem::path& home,
                 const std::filesystem::path& runtime) {
    QProcessEnvironment environment = ownAppEnvironment(home, runtime);
    // Makes Qt expose its accessibility tree even when no assistive program is running; without it
    // there may be no names to find.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    app.setProcessEnvironment(environment);
    app.start(program, {});
    return app.waitForStarted(10000);
}

bool firstFrameShows(const AccessibilityTree& tree, const QString& name) {
    using namespace std::chrono_literals;
    // The connection is checked once and not waited for: without it the answer is false at once,
    // not after the long limit.
    return tree.connected() && QmlHarness::waitFor([&] { return tree.shows(name); }, 150s);
}

bool clickOn(const AccessibilityTree& tree, const QString& name) {
    const auto node = tree.find(name);
    if (!node) return false;
    const auto box = tree.extents(*node);
    // The empty box is turned away here because clickAt checks only that there is a box.
    return box && !box->isEmpty() && clickAt(box);
}

bool clickAt(const std::optional<QRect>& box) {
    if (!box) return false;
    const QPoint centre = box->center();
    // Waits for xdotool to end. True means that it exited with 0, not that the app has already
    // handled the click, so callers still wait for the effect.
    return QProcess::execute(QStringLiteral("/usr/bin/xdotool"),
                             {QStringLiteral("mousemove"), QString::number(centre.x()),
                              QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}) ==
           0;
}

std::optional<QRect> smallestShowing(const AccessibilityTree& tree, const QString& name) {
    std::optional<QRect> found;
    for (const AccessibilityTree::Node& node : tree.nodes()) {
        if (!node.showing || node.name != name) continue;
        const auto box = tree.extents(node);
        // Compares areas: a button of 80 by 30 (2400) wins over its window of 800 by 600 (480000).
        // Of equal boxes the first stays.
        if (box && !box->isEmpty() &&
            (!found || box->width() * box->height() < found->width() * found->height()))
            found = box;
    }
    return found;
}

void screenshotScreen(const QString& name) {
    const QString folder = QStringLiteral(KESTRANE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Settled as QmlHarness::screenshot settles its window's picture.
    QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QElapsedTimer waited;
    waited.start();
    // After each mismatch the newer grab becomes the one to compare with, so a screen that keeps
    // moving is saved as last grabbed.
    for (QImage again; waited.elapsed() < 1000; image = again) {
        QTest::qWait(100);
        again = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (again == image) break;
    }
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace kestrane::testing

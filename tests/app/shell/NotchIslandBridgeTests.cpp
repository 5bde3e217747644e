// The island wired to the app as the shell wires it: its way into the main window goes through the
// app delegate to the app model the main window shows.
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/notch/IslandWarnings.h"
#include "app/notch/NotchIsland.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/NotchIslandBridge.h"
#include "tests/app/shell/ShellWindowFixture.h"

#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;
using testing::QmlHarness;

TEST(NotchIslandBridge, ShowingTheLowDiskAlertOpensItsAreaInTheMainWindow) {
    testing::ShellWindowFixture shell;
    ASSERT_NE(shell.showMainWindow(), nullptr);
    ASSERT_NE(shell.module(), "zidivIred");
    // As the shell opens the main window at a requested area.
    AppDelegate delegate;
    delegate.setShow([&shell](std::optional<AppArea> area) {
        if (area) shell.app.request(*area);
    });

    KeepAwakeSettings keepAwakeSettings{shell.defaults};
    KeepAwakeController keepAwake{keepAwakeSettings};
    keepAwake.isDemo = [] { return true; };
    keepAwake.playSound = [](KeepAwakeController::Sound) {};
    shell.settings.setNotchIsland(true);
    NotchIsland island(keepAwake, notchIslandApp(shell.app, delegate), shell.settings,
                       &shell.harness.engine());
    // The disk is below its warning line; the Trash is empty and memory is calm.
    const std::int64_t free = shell.settings.lowSpaceThreshold() / 2;
    island.watch().read = [free](bool, std::function<void(IslandWarningWatch::Readings)> done) {
        done({free, 0, MemoryPressure::normal});
    };
    island.watch().pressureLevel = [] { return std::optional<MemoryPressure>(); };
    island.start();
    ASSERT_TRUE(island.notch().has_value()) << "no notch on the test's screen";

    const auto show = [&island]() -> QQuickItem* {
        auto* panel = dynamic_cast<QQuickWindow*>(island.panel());
        if (panel == nullptr) return nullptr;
        QQuickItem* found = QmlHarness::itemBelow(panel->contentItem(), QStringLiteral("islandAlertShow"));
        return found != nullptr && found->isVisible() ? found : nullptr;
    };
    ASSERT_TRUE(QmlHarness::waitFor([&] { return show() != nullptr; }, 60s)) << "no low-disk alert";
    QQuickItem* button = show();
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(button->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());

    EXPECT_TRUE(QmlHarness::waitFor([&] { return shell.module() == "zidivIred"; }, 30s))
        << "the main window shows " << shell.module().toStdString();
}

} // namespace
} // namespace kestrane::ui

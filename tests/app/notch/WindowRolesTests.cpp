// The window roles on the test's X server: written before the window is mapped, they survive the
// toolkit's own mapping, other X clients read them as written, and the input shape limits where the
// window takes clicks.
#include "app/platform/WindowRoles.h"
#include "tests/support/gui/QmlHarness.h"

#include <QProcess>
#include <QWindow>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using kestrane::testing::QmlHarness;

QString xprop(WId window) {
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window)});
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(WindowRolesTest, ARoleWrittenBeforeMappingIsWhatOthersRead) {
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    window.setGeometry(100, 0, 300, 80);
    const WindowRoles::Role role{WindowRoles::Type::dock,
                                 WindowRoles::keepAbove | WindowRoles::sticky | WindowRoles::skipTaskbar |
                                     WindowRoles::skipPager,
                                 "app.kestrane.Kestrane.dev"};
    ASSERT_TRUE(WindowRoles::apply(window, role));
    window.show();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return window.isExposed(); }));
    EXPECT_EQ(WindowRoles::read(window.winId()), role);
    const QString seen = xprop(window.winId());
    EXPECT_TRUE(seen.contains(QStringLiteral("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DOCK")))
        << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("_KESTRANE_BUNDLE_ID(STRING) = \"app.kestrane.Kestrane.dev\"")));
    EXPECT_TRUE(seen.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295")));
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(seen.contains(QLatin1String(state))) << state;

    // A plain role takes the states and the mark away again.
    QWindow plain;
    ASSERT_TRUE(WindowRoles::apply(plain, {}));
    EXPECT_EQ(WindowRoles::read(plain.winId()), WindowRoles::Role{});
}

TEST(WindowRolesTest, OnlyTheInputShapeTakesClicks) {
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 520, 470);
    window.show();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return window.isExposed(); }));
    ASSERT_TRUE(WindowRoles::setInputShape(window, {QRect(148, 0, 224, 36), QRect(10, 10, 0, 5)}));
    EXPECT_EQ(WindowRoles::inputShape(window.winId()), std::vector<QRect>{QRect(148, 0, 224, 36)});
    ASSERT_TRUE(WindowRoles::setInputShape(window, {}));
    EXPECT_EQ(WindowRoles::inputShape(window.winId()), std::vector<QRect>{});
}

} // namespace
} // namespace kestrane::ui

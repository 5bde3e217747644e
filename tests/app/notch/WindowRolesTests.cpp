// The window roles on the test's X server: written before the window is mapped, they survive the
// toolkit's own mapping, other X clients read them as written, and the input shape limits where the
// window takes clicks.
#include "app/platform/WindowRoles.h"
#include "tests/support/gui/QmlHarness.h"

#include <QProcess>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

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

// A compositing manager as far as others can tell: a client of its own holding the screen's
// _NET_WM_CM_S0 selection until it disconnects.
class StandInCompositor {
public:
    StandInCompositor() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        auto* reply = xcb_intern_atom_reply(connection_,
                                            xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(connection_, window, reply->atom, XCB_CURRENT_TIME);
        std::free(reply);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~StandInCompositor() { xcb_disconnect(connection_); }
    StandInCompositor(const StandInCompositor&) = delete;
    StandInCompositor& operator=(const StandInCompositor&) = delete;

private:
    xcb_connection_t* connection_;
};

TEST(WindowRolesTest, TheBoundingShapeLimitsWhatIsDrawnAndTheCompositorIsSeenComingAndGoing) {
    QWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 520, 470);
    window.show();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return window.isExposed(); }));
    ASSERT_TRUE(WindowRoles::setBoundingShape(window, std::vector<QRect>{QRect(148, 0, 224, 36)}));
    EXPECT_EQ(WindowRoles::boundingShape(window.winId()), std::vector<QRect>{QRect(148, 0, 224, 36)});
    ASSERT_TRUE(WindowRoles::setBoundingShape(window, std::nullopt));
    EXPECT_EQ(WindowRoles::boundingShape(window.winId()), std::vector<QRect>{QRect(0, 0, 520, 470)});

    EXPECT_FALSE(WindowRoles::hasCompositor()) << "the test's X server runs without one";
    {
        const StandInCompositor compositor;
        EXPECT_TRUE(WindowRoles::hasCompositor());
    }
    EXPECT_TRUE(QmlHarness::waitFor([] { return !WindowRoles::hasCompositor(); }));
}

} // namespace
} // namespace kestrane::ui

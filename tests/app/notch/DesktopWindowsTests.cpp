// The desktop's notices on the test's X server, told however they reach the process.
#include "app/platform/DesktopWindows.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

// Another client sets the root's active window, as a window manager does; the server has sent the
// notice once the program has ended.
void announceActiveWindow() {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xprop"),
                                {QStringLiteral("-root"), QStringLiteral("-f"),
                                 QStringLiteral("_NET_ACTIVE_WINDOW"), QStringLiteral("32x"),
                                 QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                 QStringLiteral("0x0")}),
              0);
}

// A reading that waits for its answers also takes the notices that came meanwhile off the socket;
// they are told all the same, whether the reading ran on the object's thread or on another.
TEST(DesktopWindowsTest, ANoticeTakenAlongWithAnAnswerIsStillTold) {
    DesktopWindows desktop;
    ASSERT_TRUE(desktop.isConnected());
    QSignalSpy active(&desktop, &DesktopWindows::activeChanged);

    announceActiveWindow();
    (void)desktop.stacking();
    EXPECT_TRUE(active.wait(5000)) << "the notice read with the answers was lost";

    announceActiveWindow();
    QThread* reader = QThread::create([&desktop] { (void)desktop.clientProcesses(); });
    reader->start();
    reader->wait();
    delete reader;
    EXPECT_TRUE(active.wait(5000)) << "the notice read on another thread was lost";
}

} // namespace
} // namespace kestrane::ui

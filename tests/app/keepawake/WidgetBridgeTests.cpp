// The widget bridge asks the desktop widgets to reload once for each new widget summary, however
// often the app starts it, and from whichever thread the summary was written.
#include "app/keepawake/WidgetBridge.h"
#include "app/platform/SessionSignalListener.h"
#include "shared/widgets/WidgetSummary.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace kestrane::ui {
namespace {

TEST(WidgetBridgeTest, ReloadsOnceForEachNewSummary) {
    // An idle record already in place: starting the writer changes nothing and asks nothing.
    const auto folder = WidgetSummary::writableFolder();
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(*folder);
    std::ofstream(*folder / KeepAwakeSnapshot::fileName) << "{}";

    SessionSignalListener listener;
    ASSERT_TRUE(listener.isListening());
    QSignalSpy reloads(&listener, &SessionSignalListener::reloadAllTimelines);
    // A mark sent after the bridge's requests on the same connection arrives after them.
    SessionSignalListener markReceiver(QStringLiteral("unix:path=/nonexistent"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.connect(QString(), QStringLiteral("/app/kestrane/Widgets"),
                            QStringLiteral("app.kestrane.Widgets"), QStringLiteral("TestMark"), &markReceiver,
                            SIGNAL(reloadAllTimelines())));
    QSignalSpy marks(&markReceiver, &SessionSignalListener::reloadAllTimelines);
    const auto mark = [&bus] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&bus] {
                bus.send(QDBusMessage::createSignal(QStringLiteral("/app/kestrane/Widgets"),
                                                    QStringLiteral("app.kestrane.Widgets"),
                                                    QStringLiteral("TestMark")));
            },
            Qt::QueuedConnection);
    };

    WidgetBridge::start();
    WidgetBridge::start();
    ASSERT_TRUE(WidgetBridge::writer().flush(5.0));
    mark();
    ASSERT_TRUE(marks.wait(5000));
    EXPECT_EQ(reloads.count(), 0);

    // The history writes the summary on a worker thread.
    std::thread([&] { WidgetSummary::postDidChange(*folder / WidgetSummary::fileName); }).join();
    mark();
    ASSERT_TRUE(marks.count() == 2 || marks.wait(5000));
    EXPECT_EQ(reloads.count(), 1);
}

} // namespace
} // namespace kestrane::ui

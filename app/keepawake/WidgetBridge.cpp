#include "app/keepawake/WidgetBridge.h"

#include "app/platform/SessionSignals.h"
#include "shared/widgets/WidgetSummary.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestrane::ui {

SnapshotWriter& WidgetBridge::writer() {
    static SnapshotWriter writer([] { return WidgetSummary::writableFolder(); },
                                 [] {
                                     // Handed to the main thread without waiting for it.
                                     if (auto* app = QCoreApplication::instance())
                                         QMetaObject::invokeMethod(app, &WidgetBridge::reloadAllTimelines,
                                                                   Qt::QueuedConnection);
                                 });
    return writer;
}

void WidgetBridge::start() {
    writer().start();
    static bool observing = false;
    if (observing) return;
    observing = true;
    // The history announces a new summary on whichever thread wrote it; the request goes out from
    // the main thread without holding up the writer.
    WidgetSummary::addDidChangeObserver([](const std::filesystem::path&) {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &WidgetBridge::reloadAllTimelines, Qt::QueuedConnection);
    });
}

void WidgetBridge::reloadAllTimelines() {
    SessionSignals::reloadAllTimelines();
}

} // namespace kestrane::ui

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

void WidgetBridge::reloadAllTimelines() {
    SessionSignals::reloadAllTimelines();
}

} // namespace kestrane::ui

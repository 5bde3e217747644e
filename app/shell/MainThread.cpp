#include "app/shell/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestrane::ui {

void MainThread::post(std::function<void()> work) {
    // Without an application there is no loop to run the work: dropping it beats running it on a
    // foreign thread.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

ScanJob::Executor MainThread::executor() {
    return [](std::function<void()> work) { post(std::move(work)); };
}

} // namespace kestrane::ui

/*
 * Compares the calling thread with the application object's thread, and caps Qt's global thread
 * pool at a single thread.
 */
#include "app/platform/QtThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace kestrane {

bool QtThreads::onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtThreads::limitPaintHelpers() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace kestrane

/*
 * Holds at most one main window: open() builds it from QML when window_ is empty, then shows,
 * raises and activates it either way, and starts a new window's launch task last. A close passes
 * through the event filter, which waits one turn of the event loop, drops the window if it really
 * went hidden and emits closed(). The QPointer empties itself when the window is destroyed
 * elsewhere, so the next open() builds a new one.
 */
#include "app/shell/MainWindowOpener.h"

#include "app/kit/Motion.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppModel.h"
#include "app/shell/LaunchTask.h"
#include "app/shell/QuietStart.h"

#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtDebug>

namespace kestrane::ui {

MainWindowOpener::MainWindowOpener(QQmlEngine& engine, AppModel& app, PreferenceStore* defaults,
                                   QObject* parent)
    : QObject(parent), engine_(engine), app_(app), defaults_(defaults) {}

MainWindowOpener::~MainWindowOpener() {
    QQuickWindow* window = window_.data();
    if (window == nullptr) return;
    // A window going away hides first; this opener no longer watches for that.
    window->removeEventFilter(this);
    // Emptied before the delete, so window() already answers null to code that runs during
    // destruction.
    window_.clear();
    delete window;
}

QUrl MainWindowOpener::mainWindowUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/Shell/MainWindow.qml"));
}

void MainWindowOpener::open() {
    LaunchTask* task = nullptr;
    if (window_ == nullptr) {
        QQmlComponent component(&engine_, mainWindowUrl());
        auto* launch =
            defaults_ != nullptr ? new LaunchTask(app_, QuietStart::shared(), *defaults_) : nullptr;
        QObject* created = component.createWithInitialProperties(
            {{QStringLiteral("appModel"), QVariant::fromValue(&app_)},
             {QStringLiteral("launchTask"), QVariant::fromValue(launch)},
             {QStringLiteral("commands"), QVariant::fromValue(commands_)}});
        window_ = qobject_cast<QQuickWindow*>(created);
        // The cast also gives null for a root object that is no window. Neither object has an
        // owner yet, so both are deleted here.
        if (window_ == nullptr) {
            qWarning().noquote() << "Das Hauptfenster lässt sich nicht öffnen:" << component.errorString();
            delete created;
            delete launch;
            return;
        }
        // From here the window owns the task and takes it along when deleted.
        if (launch != nullptr) launch->setParent(window_);
        task = launch;
        window_->installEventFilter(this);
        Motion::shared().followRenderer(*window_);
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    // Only once the window really shows: a quiet start builds nothing until then.
    if (task != nullptr) task->start();
}

bool MainWindowOpener::hasVisibleWindow() const {
    return window_ != nullptr && window_->isVisible() && window_->visibility() != QWindow::Minimized;
}

bool MainWindowOpener::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        // The window decides in its own handler whether to close; look once that
        // has run.
        QTimer::singleShot(0, this, [this, window = window_] {
            // The captured QPointer is null if the window died meanwhile; a window still visible
            // refused the close.
            if (window == nullptr || window->isVisible()) return;
            window->deleteLater();
            // deleteLater() leaves the window alive for now, so window_ is emptied first and an
            // open() from a closed() handler builds a new one.
            if (window_ == window) window_.clear();
            emit closed();
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrane::ui

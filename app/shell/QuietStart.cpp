/*
 * Moves one phase from undecided to window, straight away or by way of quiet, and tells QML
 * through phaseChanged. decide() picks the way at launch; begin() closes the main windows and
 * listens for focus, and end() leaves the quiet phase when a main window gains it. Each step
 * checks the phase first, so repeated or late calls change nothing.
 */
#include "app/shell/QuietStart.h"

#include "app/core/settings/OpenAtLogin.h"
#include "app/core/settings/PreferenceStore.h"
#include "app/shell/LoginStartSetting.h"
#include "app/shell/MenuBarSetting.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QWindow>

namespace kestrane::ui {

QuietStart::QuietStart(QObject* parent) : QObject(parent) {}

QuietStart& QuietStart::shared() {
    static QuietStart* instance = new QuietStart(QCoreApplication::instance());
    return *instance;
}

QuietStart* QuietStart::create(QQmlEngine*, QJSEngine*) {
    QuietStart* instance = &shared();
    // The object is shared by the whole process, so a QML engine must not delete it when the
    // engine goes.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

void QuietStart::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit phaseChanged();
}

void QuietStart::decideWindow() {
    if (phase_ == Phase::undecided) setPhase(Phase::window);
}

bool QuietStart::isMainWindow(const QWindow* window) {
    return window && LoginStartSetting::isMainWindow(window->objectName().toStdString());
}

void QuietStart::begin(const QList<QWindow*>& windows) {
    if (phase_ != Phase::undecided) return;
    QList<QWindow*> mainWindows;
    for (QWindow* window : windows)
        if (isMainWindow(window)) mainWindows.append(window);
    if (mainWindows.isEmpty()) return setPhase(Phase::window);
    // Set before the closing, so code that runs on a window's close already sees the quiet phase.
    setPhase(Phase::quiet);
    for (QWindow* window : mainWindows)
        window->close();
    disconnect(observer_);
    // Connected after the closing, so focus moving between main windows as they close does not end
    // the quiet phase.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        observer_ = connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (isMainWindow(window)) end();
        });
}

void QuietStart::end() {
    if (phase_ != Phase::quiet) return;
    setPhase(Phase::window);
    disconnect(observer_);
    observer_ = {};
}

bool QuietStart::isLoginStart(const QStringList& arguments) {
    const QString marker = QString::fromUtf8(OpenAtLogin::loginStartArgument.data(),
                                             static_cast<qsizetype>(OpenAtLogin::loginStartArgument.size()));
    // The program name comes first and never counts.
    return arguments.indexOf(marker, 1) >= 1;
}

// The tray icon has to be shown, or a quiet start would leave neither window nor icon on screen.
bool QuietStart::startsQuietly(bool loginStart, const PreferenceStore& store) {
    return loginStart && LoginStartSetting::style(store) == LoginStartSetting::Style::menuBar &&
           MenuBarSetting::isShown(store);
}

void QuietStart::decide(bool loginStart, const PreferenceStore& store, const QList<QWindow*>& windows) {
    if (startsQuietly(loginStart, store))
        begin(windows);
    else
        decideWindow();
}

} // namespace kestrane::ui

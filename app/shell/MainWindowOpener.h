#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

class QQmlEngine;

namespace kestrane {
class PreferenceStore;
}

namespace kestrane::ui {

class AppCommands;
class AppModel;

// Opens the main window ("main") or brings it forward. Closing the window
// discards it, so the next opening starts afresh at Vezod Edav or at a pending
// request.
class MainWindowOpener : public QObject {
    Q_OBJECT

public:
    // With `defaults`, every window gets its launch task (it builds the workspace once per process);
    // without, the window shows whatever workspace the app model holds.
    MainWindowOpener(QQmlEngine& engine, AppModel& app, PreferenceStore* defaults = nullptr,
                     QObject* parent = nullptr);
    // Takes the window along: its bindings read the engine's singletons (the theme, the palette),
    // so it must go while the engine still holds them.
    ~MainWindowOpener() override;

    static QUrl mainWindowUrl();

    // Creates and shows the window when there is none; otherwise shows, raises
    // and activates it.
    void open();
    QQuickWindow* window() const { return window_; }
    // The menu commands every window opened from now on shows in its menu bar (none: no menu bar).
    void setCommands(AppCommands* commands) { commands_ = commands; }
    bool hasVisibleWindow() const;

signals:
    // The user closed the main window; it is gone now.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQmlEngine& engine_;
    AppModel& app_;
    PreferenceStore* defaults_;
    AppCommands* commands_ = nullptr;
    QPointer<QQuickWindow> window_;
};

} // namespace kestrane::ui

#pragma once

#include "app/menubar/MenuBarModel.h"
#include "platform/DedicatedThread.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kestrane {
class AppSettings;
class KeepAwakeSettings;
class UserDefaults;
} // namespace kestrane

namespace kestrane::ui {

class AppAlerts;
class AppCommands;
class AppDelegate;
class AppModel;
class AppUpdater;
class DockIconController;
class KeepAwakeController;
class PowerEvents;
class MainWindowOpener;
class MenuBarPanel;
class MenuBarView;
class NotchIsland;
class SingleInstance;
class Tray;

// The app's composition root: it owns the long-lived objects of the interface,
// runs the launch sequence and wires the ways into the main window (links, a
// later start, the tray). One per process.
class AppShell : public QObject {
    Q_OBJECT

public:
    // `arguments` is the command line without the program name.
    AppShell(UserDefaults& defaults, const QStringList& arguments, QObject* parent = nullptr);
    ~AppShell() override;

    // Becomes the running instance, or hands the command line to the one already
    // running. False when this process should end now.
    bool claimInstance();
    // The launch sequence: decides a quiet start, opens the main window (unless
    // quiet), shows the tray icon, applies the taskbar rule, starts the alerts,
    // opens the links of the command line, refreshes the helper client and the
    // widget summary.
    void launch();

    AppDelegate& delegate() const { return *delegate_; }
    AppModel& appModel() const { return *appModel_; }
    AppCommands& commands() const { return *commands_; }
    MainWindowOpener& opener() const { return *opener_; }
    KeepAwakeController& keepAwake() const { return *keepAwake_; }

    bool isLoginStart() const { return loginStart_; }
    bool showsMenuBar() const;
    // The menu-bar panel, made with its model on first use.
    MenuBarPanel& menuBarPanel();

    // What the menu-bar panel reads: the machine itself, unless replaced before it first opens.
    MenuBarModel::Services menuBarServices;

private:
    void installWindowOpener();
    void wireKeepAwake();
    void lastWindowClosed();
    void openSettings();
    void menuBarSettingsChanged();

    UserDefaults& defaults_;
    QStringList arguments_;
    bool loginStart_ = false;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<AppModel> appModel_;
    // The one keep-awake controller, over its settings; the windows and the tray read it.
    std::unique_ptr<KeepAwakeSettings> keepAwakeSettings_;
    std::unique_ptr<KeepAwakeController> keepAwake_;
    std::unique_ptr<PowerEvents> powerEvents_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<AppCommands> commands_;
    // Before every owner of a window: the windows go first, while the engine still holds the
    // singletons (theme, palette) their bindings read.
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> settingsWindow_;
    // Keeps the settings window told whether a screen has a notch.
    std::shared_ptr<void> settingsScreens_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<MainWindowOpener> opener_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<Tray> tray_;
    // The one menu-bar model of the run, its panel's view and window.
    std::unique_ptr<MenuBarModel> menuBar_;
    std::unique_ptr<MenuBarView> menuBarView_;
    std::unique_ptr<MenuBarPanel> menuBarPanel_;
    std::unique_ptr<DockIconController> dockIcon_;
    // Its watcher reads the settings, so it goes before them.
    std::unique_ptr<AppAlerts> alerts_;
    DedicatedThread widgetRefresh_;
    // The one notch island of the run, started once at launch; it goes before what it reads.
    std::unique_ptr<NotchIsland> notchIsland_;
};

} // namespace kestrane::ui

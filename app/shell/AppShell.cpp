#include "app/shell/AppShell.h"

#include "app/core/AdminHelper.h"
#include "app/core/WidgetBridge.h"
#include "app/core/alerts/DueAlert.h"
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/KeepAwakeSettings.h"
#include "app/core/settings/OpenAtLogin.h"
#include "app/core/settings/UserDefaults.h"
#include "app/health/HealthModel.h"
#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/WidgetBridge.h"
#include "app/kit/BackgroundWork.h"
#include "app/kit/Motion.h"
#include "app/kit/QmlSetup.h"
#include "app/menubar/MenuBarModel.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/menubar/MenuBarView.h"
#include "app/notch/NotchIsland.h"
#include "app/notch/NotchIslandLayout.h"
#include "app/platform/DesktopIcons.h"
#include "app/platform/DesktopMotion.h"
#include "app/platform/PowerEvents.h"
#include "app/platform/ScreenNotch.h"
#include "app/shell/AppAlerts.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/DeepLink.h"
#include "app/shell/DockIconController.h"
#include "app/shell/MainWindowOpener.h"
#include "app/shell/MenuBarSetting.h"
#include "app/shell/NotchIslandBridge.h"
#include "app/shell/QuietStart.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/Tray.h"
#include "app/shell/WindowPlacement.h"
#include "app/tools/BrowserCareServer.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/foundation/Brand.h"
#include "engine/history/CleanupHistory.h"
#include "engine/monitors/MacHealth.h"
#include "platform/Processes.h"

#include <QApplication>
#include <QDesktopServices>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QtDebug>

namespace kestrane::ui {

namespace {

// The app's information ("Info.json" in the resources beside the program); without it the
// updater stays inert.
QVariantMap appInformation() {
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty()) return {};
    const auto resources = Brand::findResources(std::filesystem::path(executable.toStdString()));
    if (!resources) return {};
    return AppUpdater::infoFromFile(*resources / "Info.json");
}

} // namespace

AppShell::AppShell(UserDefaults& defaults, const QStringList& arguments, QObject* parent)
    : QObject(parent), defaults_(defaults), arguments_(arguments) {
    loginStart_ = QuietStart::isLoginStart(arguments_);
    settings_ = std::make_unique<AppSettings>(defaults_, &AppSettings::startupDiskCapacity,
                                              &AppSettings::junkCategories);
    // The desktop's answers the first window needs come from a tool each; they are read beside the
    // start rather than waited for in turn when the window asks.
    if (settings_->motion() == MotionSetting::system) DesktopMotion::readAhead();
    DesktopIcons::readAhead();
    appModel_ = std::make_unique<AppModel>(*settings_);
    keepAwakeSettings_ = std::make_unique<KeepAwakeSettings>(defaults_);
    keepAwake_ = std::make_unique<KeepAwakeController>(*keepAwakeSettings_);
    appModel_->setKeepAwake(keepAwake_.get());
    const QVariantMap information = appInformation();
    updater_ = std::make_unique<AppUpdater>(information);
    commands_ = std::make_unique<AppCommands>(
        defaults_, *updater_,
        AppCommands::Actions{.openSettings = [this] { openSettings(); },
                             .quit = [] { QCoreApplication::quit(); },
                             .openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); }});
    engine_ = std::make_unique<QQmlApplicationEngine>();
    prepareQmlEngine(*engine_);
    delegate_ = std::make_unique<AppDelegate>();
    delegate_->setUrlScheme(DeepLink::scheme(information));
    opener_ = std::make_unique<MainWindowOpener>(*engine_, *appModel_, &defaults_);
    opener_->setCommands(commands_.get());
    instance_ = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
    tray_ = std::make_unique<Tray>();
    dockIcon_ = std::make_unique<DockIconController>(defaults_);
    alerts_ = std::make_unique<AppAlerts>(
        *settings_, [this](std::optional<AppArea> area) { delegate_->notificationClicked(area); });
    if (const auto own = Processes::ownExecutable())
        if (const auto bundle = AppUsageSampler::appBundle(own->string()))
            menuBarServices.ownBundle = *bundle;
    wireKeepAwake();
}

void AppShell::wireKeepAwake() {
    keepAwake_->isDemo = [] { return false; };
    keepAwake_->publishToWidget = [](const KeepAwakeSnapshot& snapshot) {
        WidgetBridge::writer().publish(snapshot);
    };
    keepAwake_->flushWidget = [] {
        (void)WidgetBridge::writer().flush(1.0);
        WidgetBridge::reloadAllTimelines();
    };
    keepAwake_->onEnded = [this](KeepAwake::EndReason reason) {
        alerts_->post(DueAlert::keepAwakeEnded(reason));
    };
    // While a session runs the app stays without a window.
    delegate_->setKeepsAwake([this] { return keepAwake_->isActive(); });
    appModel_->setOnModeChange([this] {
        if (const auto* power = keepAwake_->power(); power && power->isDemo() != keepAwake_->isDemo())
            keepAwake_->stop(true, true);
    });
    // After sleep a session whose end passed meanwhile ends at once.
    powerEvents_ = std::make_unique<PowerEvents>();
    connect(powerEvents_.get(), &PowerEvents::woke, keepAwake_.get(), &KeepAwakeController::refresh);
    tray_->setKeepAwake(keepAwake_.get());
}

AppShell::~AppShell() {
    Motion::shared().stopFollowing();
    menuBarPanel_.reset();
    tray_->setKeepAwake(nullptr);
    delete settingsWindow_.data();
}

bool AppShell::claimInstance() {
    if (instance_->start(arguments_) == SingleInstance::Role::handedOver) return false;
    // A speed test killed with an earlier run of the app left its gigabyte behind; the tests of a
    // copy still running keep theirs locked.
    if (const auto folder = HealthModel::lastSpeedTestFolder(defaults_))
        backgroundWork().start([folder = *folder] { MacHealth::removeLeftoverSpeedTests(folder); });
    connect(instance_.get(), &SingleInstance::messageReceived, delegate_.get(),
            &AppDelegate::handleInstanceMessage);
    return true;
}

bool AppShell::showsMenuBar() const {
    // Without a tray on this desktop there is no icon to come back through.
    return MenuBarSetting::isShown(defaults_) && Tray::isAvailable();
}

void AppShell::installWindowOpener() {
    delegate_->setShow([this](std::optional<AppArea> area) {
        if (area) appModel_->request(*area);
        QuietStart::shared().end();
        opener_->open();
    });
}

void AppShell::launch() {
    installWindowOpener();
    // Decorative motion follows the stored choice (and the desktop's, where the choice is "system").
    Motion::shared().follow(*settings_);

    QApplication::setQuitOnLastWindowClosed(false);
    connect(opener_.get(), &MainWindowOpener::closed, this, &AppShell::lastWindowClosed);

    tray_->setShown(MenuBarSetting::isShown(defaults_));
    connect(commands_.get(), &AppCommands::menuBarSettingsChanged, this, &AppShell::menuBarSettingsChanged);
    connect(tray_.get(), &Tray::openRequested, this,
            [this] { delegate_->reopen(opener_->hasVisibleWindow()); });
    connect(tray_.get(), &Tray::quitRequested, qApp, &QCoreApplication::quit);
    connect(tray_.get(), &Tray::activated, this,
            [this](const QRect& geometry) { menuBarPanel().toggle(geometry); });

    // The main window opens with the app; a quiet start at login closes it again at once and leaves
    // the app in the tray. Without a tray there is nothing to stay in, so the window stays.
    opener_->open();
    if (showsMenuBar() && QuietStart::startsQuietly(loginStart_, defaults_)) {
        QList<QWindow*> windows;
        if (opener_->window() != nullptr) windows.append(opener_->window());
        QuietStart::shared().begin(windows);
    } else {
        QuietStart::shared().decideWindow();
    }

    // Links on the first start's command line open like those a later start hands over.
    QStringList links;
    for (const QString& argument : arguments_) {
        if (DeepLink::looksLikeLink(argument)) links.append(argument);
    }
    delegate_->openUrls(links);
    delegate_->showPending();

    // The taskbar rule from the start; a quiet start has already put its windows away.
    dockIcon_->start();
    dockIcon_->setHasSeenWindow(true);
    dockIcon_->update();

    alerts_->start();
    if (!notchIsland_) {
        notchIsland_ = std::make_unique<NotchIsland>(*keepAwake_, notchIslandApp(*appModel_, *delegate_),
                                                     *settings_, engine_.get());
        notchIsland_->start();
    }
    // Only the instance that won the claim opens the browser-care doors; a later start hands over.
    BrowserCareServer::shared().start();

    AdminHelper::refreshService();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) AdminHelper::refreshService();
    });

    // The desktop widgets follow keep-awake.json and widget.json from here on.
    WidgetBridge::start();
    // The widgets read a summary of the history; bring it up to date without holding up the window,
    // once the extension processes an update or a move left behind were asked to end.
    widgetRefresh_ = DedicatedThread(DedicatedThread::Why::widgetRefreshTimer, [] {
        kestrane::WidgetBridge::endStaleThenRefresh(
            Processes::ownExecutable(),
            StaleExtensionProcesses::Places::current(QGuiApplication::desktopFileName().toStdString()), [] {
                if (const auto history = ScanContext::live().history) history->refreshWidgetSummary();
            });
    });
}

MenuBarPanel& AppShell::menuBarPanel() {
    if (!menuBarPanel_) {
        menuBar_ = std::make_unique<MenuBarModel>(menuBarServices);
        menuBarView_ = std::make_unique<MenuBarView>(
            *menuBar_, settings_.get(),
            MenuBarView::Services{.show =
                                      [this](std::optional<AppArea> area) {
                                          menuBarPanel_->close();
                                          delegate_->showArea(area);
                                          if (QWindow* window = opener_->window()) {
                                              window->raise();
                                              window->requestActivate();
                                          }
                                      },
                                  .quit = [] { QCoreApplication::quit(); }});
        menuBarPanel_ = std::make_unique<MenuBarPanel>(*engine_, *menuBarView_, *keepAwake_);
    }
    return *menuBarPanel_;
}

void AppShell::openSettings() {
    if (settingsWindow_ == nullptr) {
        QQmlComponent component(engine_.get(),
                                QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/Shell/SettingsWindow.qml")));
        QObject* created = component.createWithInitialProperties(
            {{QStringLiteral("appModel"), QVariant::fromValue(appModel_.get())},
             {QStringLiteral("updater"), QVariant::fromValue(updater_.get())},
             {QStringLiteral("commands"), QVariant::fromValue(commands_.get())}});
        settingsWindow_ = qobject_cast<QQuickWindow*>(created);
        if (settingsWindow_ == nullptr) {
            qWarning().noquote() << "Die Einstellungen lassen sich nicht öffnen:" << component.errorString();
            delete created;
            return;
        }
        Motion::shared().followRenderer(*settingsWindow_);
        // The island's setting explains itself by whether a screen has a notch now.
        const auto notch = [window = settingsWindow_] {
            if (window) window->setProperty("screensHaveNotch", NotchIslandLayout::screensHaveNotch());
        };
        notch();
        settingsWindow_->setProperty("sessionPlacesIsland", ScreenNotch::placesWindowsAtTopEdge());
        settingsScreens_ = NotchIslandLayout::watchScreens(notch);
        // Whole on the main window's screen, even on a small one or at a large scale factor.
        WindowPlacement::centreOnScreen(*settingsWindow_,
                                        opener_->window() != nullptr ? opener_->window()->screen() : nullptr);
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->requestActivate();
}

void AppShell::menuBarSettingsChanged() {
    tray_->setShown(MenuBarSetting::isShown(defaults_));
    dockIcon_->defaultsChanged();
}

void AppShell::lastWindowClosed() {
    if (delegate_->shouldQuitAfterLastWindowClosed(tray_->isShown())) QCoreApplication::quit();
}

} // namespace kestrane::ui

#include "app/shell/AppShell.h"

#include "app/core/AdminHelper.h"
#include "app/core/settings/AppSettings.h"
#include "app/core/settings/OpenAtLogin.h"
#include "app/core/settings/UserDefaults.h"
#include "app/kit/Motion.h"
#include "app/kit/QmlSetup.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"
#include "app/shell/DeepLink.h"
#include "app/shell/MainWindowOpener.h"
#include "app/shell/MenuBarSetting.h"
#include "app/shell/QuietStart.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/Tray.h"

#include <QApplication>
#include <QQmlApplicationEngine>

namespace kestrane::ui {

AppShell::AppShell(UserDefaults& defaults, const QStringList& arguments, QObject* parent)
    : QObject(parent), defaults_(defaults), arguments_(arguments) {
    loginStart_ = QuietStart::isLoginStart(arguments_);
    settings_ = std::make_unique<AppSettings>(defaults_, &AppSettings::startupDiskCapacity,
                                              &AppSettings::junkCategories);
    appModel_ = std::make_unique<AppModel>(*settings_);
    engine_ = std::make_unique<QQmlApplicationEngine>();
    prepareQmlEngine(*engine_);
    delegate_ = std::make_unique<AppDelegate>();
    opener_ = std::make_unique<MainWindowOpener>(*engine_, *appModel_, &defaults_);
    instance_ = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
    tray_ = std::make_unique<Tray>();
}

AppShell::~AppShell() { Motion::shared().stopFollowing(); }

bool AppShell::claimInstance() {
    if (instance_->start(arguments_) == SingleInstance::Role::handedOver) return false;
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

    tray_->setShown(showsMenuBar());
    connect(tray_.get(), &Tray::openRequested, this,
            [this] { delegate_->reopen(opener_->hasVisibleWindow()); });
    connect(tray_.get(), &Tray::quitRequested, qApp, &QCoreApplication::quit);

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

    AdminHelper::refreshService();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) AdminHelper::refreshService();
    });
}

void AppShell::lastWindowClosed() {
    if (delegate_->shouldQuitAfterLastWindowClosed(tray_->isShown())) QCoreApplication::quit();
}

} // namespace kestrane::ui

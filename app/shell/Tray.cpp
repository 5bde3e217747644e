#include "app/shell/Tray.h"

#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/KeepAwakeMenuBarLabel.h"
#include "app/platform/TrayClickPoint.h"
#include "app/platform/TrayHostPresence.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kestrane::ui {

namespace {

QIcon appIcon() {
    QIcon icon(QStringLiteral(":/kestrane/Brand/logo.svg"));
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/kestrane/symbols/sparkles.svg"));
    return icon;
}

} // namespace

Tray::Tray(QObject* parent)
    : QObject(parent), host_(std::make_unique<TrayHostPresence>()),
      clickPoint_(std::make_unique<TrayClickPoint>()) {
    connect(host_.get(), &TrayHostPresence::presenceChanged, this, &Tray::update);
    // A status notifier host passes where the click was; the icon's geometry stays empty there.
    connect(clickPoint_.get(), &TrayClickPoint::activated, this,
            [this](QPoint at) { emit activated(at.isNull() ? QRect() : QRect(at, QSize(1, 1))); });
}

Tray::~Tray() = default;

bool Tray::isAvailable() {
    // Qt decides once per process whether the session's tray speaks StatusNotifier: asked before a
    // host is there, it would never use one that comes later. So it is only asked with a host present.
    return TrayHostPresence::presentNow() && QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::setShown(bool shown) {
    wanted_ = shown;
    update();
}

void Tray::update() {
    const bool wasShown = isShown();
    if (!wanted_ || !host_->isPresent() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        // A host that went took the icon's registration along; the next one gets a fresh icon.
        if (icon_) icon_->hide();
        if (!host_->isPresent()) icon_.reset();
        if (wasShown) emit shownChanged();
        return;
    }
    if (!icon_) {
        menu_ = std::make_unique<QMenu>();
        connect(menu_->addAction(QCoreApplication::applicationName()), &QAction::triggered, this,
                &Tray::openRequested);
        menu_->addSeparator();
        connect(menu_->addAction(tr("Beenden")), &QAction::triggered, this, &Tray::quitRequested);
        icon_ = std::make_unique<QSystemTrayIcon>(appIcon());
        icon_->setToolTip(QCoreApplication::applicationName());
        icon_->setContextMenu(menu_.get());
        connect(icon_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) emit activated(icon_->geometry());
                });
    }
    showKeepAwake();
    icon_->show();
    clickPoint_->install();
    if (!wasShown) emit shownChanged();
}

void Tray::setKeepAwake(KeepAwakeController* controller) {
    keepAwake_ = controller;
    if (controller != nullptr) connect(controller, &KeepAwakeController::changed, this, &Tray::showKeepAwake);
    showKeepAwake();
}

void Tray::showKeepAwake() {
    if (!icon_ || keepAwake_ == nullptr) return;
    auto content = KeepAwakeMenuBarLabel::content(*keepAwake_);
    // A panel draws the icon at about 22 pixels, where a time beside the cup cannot be read: the
    // symbol tells the state, the tooltip the time.
    content.time.clear();
    icon_->setIcon(KeepAwakeMenuBarLabel::icon(content, QColor(245, 245, 247)));
    icon_->setToolTip(content.accessibilityLabel.isEmpty() ? QCoreApplication::applicationName()
                                                           : content.accessibilityLabel);
}

bool Tray::isShown() const {
    return icon_ && icon_->isVisible();
}

} // namespace kestrane::ui

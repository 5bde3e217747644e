#include "app/shell/Tray.h"

#include "app/keepawake/KeepAwakeController.h"
#include "app/keepawake/KeepAwakeMenuBarLabel.h"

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

Tray::Tray(QObject* parent) : QObject(parent) {}

Tray::~Tray() = default;

bool Tray::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::setShown(bool shown) {
    if (!shown || !isAvailable()) {
        if (icon_) icon_->hide();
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
}

void Tray::setKeepAwake(KeepAwakeController* controller) {
    keepAwake_ = controller;
    if (controller != nullptr) connect(controller, &KeepAwakeController::changed, this, &Tray::showKeepAwake);
    showKeepAwake();
}

void Tray::showKeepAwake() {
    if (!icon_ || keepAwake_ == nullptr) return;
    const auto content = KeepAwakeMenuBarLabel::content(*keepAwake_);
    icon_->setIcon(KeepAwakeMenuBarLabel::icon(content, QColor(245, 245, 247)));
    icon_->setToolTip(content.accessibilityLabel.isEmpty() ? QCoreApplication::applicationName()
                                                           : content.accessibilityLabel);
}

bool Tray::isShown() const {
    return icon_ && icon_->isVisible();
}

} // namespace kestrane::ui

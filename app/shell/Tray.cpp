#include "app/shell/Tray.h"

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
    icon_->show();
}

bool Tray::isShown() const {
    return icon_ && icon_->isVisible();
}

} // namespace kestrane::ui

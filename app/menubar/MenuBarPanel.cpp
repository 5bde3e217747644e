#include "app/menubar/MenuBarPanel.h"

#include "app/keepawake/KeepAwakeController.h"
#include "app/kit/WindowVisibilityProbe.h"
#include "app/menubar/MenuBarLayout.h"
#include "app/menubar/MenuBarView.h"
#include "app/platform/WindowRoles.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtDebug>
#include <algorithm>

namespace kestrane::ui {

MenuBarPanel::MenuBarPanel(QQmlEngine& engine, MenuBarView& view, KeepAwakeController& keepAwake,
                           QObject* parent)
    : QObject(parent), engine_(engine), view_(view), keepAwake_(keepAwake),
      probe_(std::make_unique<WindowVisibilityProbe>()) {
    connect(probe_.get(), &WindowVisibilityProbe::changed, &view_, &MenuBarView::setVisible);
}

MenuBarPanel::~MenuBarPanel() {
    probe_->setWindow(nullptr);
    delete window_.data();
}

bool MenuBarPanel::create() {
    if (window_) return true;
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/MenuBar/MenuBarPanel.qml")));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("view"), QVariant::fromValue(&view_)},
         {QStringLiteral("keepAwake"), QVariant::fromValue(&keepAwake_)}});
    window_ = qobject_cast<QQuickWindow*>(created);
    if (!window_) {
        qWarning().noquote() << "Das Menüleisten-Fenster lässt sich nicht öffnen:" << component.errorString();
        delete created;
        return false;
    }
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // A menu of the tray, not a second window of the app: the task list and the pager leave it out.
    WindowRoles::apply(*window_,
                       {WindowRoles::Type::utility,
                        WindowRoles::keepAbove | WindowRoles::skipTaskbar | WindowRoles::skipPager});
    // A click elsewhere closes it, as a menu closes.
    connect(window_, &QWindow::activeChanged, this, [this] {
        if (window_ && window_->isVisible() && !window_->isActive() &&
            window_->property("wasActive").toBool())
            close();
        if (window_ && window_->isActive()) window_->setProperty("wasActive", true);
    });
    // The content sets the height only after the window shows; a panel above a bottom bar must
    // then move up, or its lower part hangs below the screen.
    connect(window_, &QWindow::heightChanged, this, [this] {
        if (window_ && window_->isVisible()) place();
    });
    probe_->setWindow(window_);
    return true;
}

void MenuBarPanel::place() {
    const QRect available = screen_ ? screen_->availableGeometry() : QRect(0, 0, width, 800);
    const QSize size(width, std::max(window_->height(), 1));
    window_->setPosition(placement(anchor_, pointer_, size, available));
    shape();
}

void MenuBarPanel::shape() {
    std::optional<std::vector<QRect>> drawn;
    if (!WindowRoles::hasCompositor()) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(window_->size())), MenuBarLayout::cornerRadius,
                               MenuBarLayout::cornerRadius);
        drawn = WindowRoles::rectanglesOf(outline);
    }
    WindowRoles::setBoundingShape(*window_, drawn);
}

void MenuBarPanel::toggle(const QRect& anchor) {
    if (isOpen()) {
        close();
        return;
    }
    if (closedByFocus_.isValid() && closedByFocus_.elapsed() < 400) return;
    if (!create()) return;
    anchor_ = anchor;
    pointer_ = QCursor::pos();
    screen_ = QGuiApplication::screenAt(anchor.isValid() ? anchor.center() : pointer_);
    if (!screen_) screen_ = QGuiApplication::primaryScreen();
    window_->setProperty("wasActive", false);
    // The icon's screen, for the place and for the height the content may take.
    if (screen_) {
        window_->setScreen(screen_);
        window_->setProperty("screenHeight", screen_->availableGeometry().height());
    }
    place();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void MenuBarPanel::close() {
    if (window_) window_->hide();
}

bool MenuBarPanel::isOpen() const {
    return window_ && window_->isVisible();
}

QPoint MenuBarPanel::placement(const QRect& anchor, QPoint pointer, QSize size, const QRect& available) {
    // Below an icon in a top bar, above one in a bottom bar; centred on it where the area allows.
    const QPoint at = anchor.isValid() ? anchor.center() : pointer;
    int x = at.x() - size.width() / 2;
    const bool lowerHalf = at.y() > available.center().y();
    int y = lowerHalf ? (anchor.isValid() ? anchor.top() : at.y()) - size.height()
                      : (anchor.isValid() ? anchor.bottom() + 1 : at.y());
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace kestrane::ui

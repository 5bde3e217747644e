#include "app/notch/IslandPanel.h"

#include "app/notch/IslandSources.h"
#include "app/notch/NotchIslandModel.h"
#include "app/platform/WindowRoles.h"
#include "kestrane/BuildSettings.h"

#include <QAccessible>
#include <QCursor>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QtDebug>

namespace kestrane::ui {

IslandPanel::IslandPanel(NotchIsland& island, QQmlEngine* engine, const QRectF& frame) : island_(island) {
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    QSurfaceFormat format = requestedFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setColor(Qt::transparent);
    setTitle(tr("Kestrane-Insel"));
    setGeometry(frame.toAlignedRect());
    WindowRoles::apply(*this, {WindowRoles::Type::dock,
                               WindowRoles::keepAbove | WindowRoles::sticky | WindowRoles::skipTaskbar |
                                   WindowRoles::skipPager,
                               std::string(BuildSettings::bundleIdentifier)});
    if (engine != nullptr) {
        QQmlComponent component(engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/Notch/NotchIslandRootView.qml")));
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("stage"), QVariant::fromValue<QObject*>(&island.stage())},
             {QStringLiteral("model"), QVariant::fromValue<QObject*>(&island.model())},
             {QStringLiteral("sources"), QVariant::fromValue<QObject*>(&island.sources())}});
        root_ = qobject_cast<QQuickItem*>(made);
        if (root_ == nullptr) {
            qWarning().noquote() << "Die Insel lässt sich nicht zeigen:" << component.errorString();
            delete made;
        } else {
            root_->setParentItem(contentItem());
            root_->setSize(size());
        }
    }
    refreshTracking();
    show();
}

IslandPanel::~IslandPanel() {
    hide();
    delete root_;
}

void IslandPanel::setFrame(const QRectF& frame) {
    setGeometry(frame.toAlignedRect());
    if (root_ != nullptr) root_->setSize(size());
}

void IslandPanel::refreshTracking() {
    const QRectF hit = island_.hitRect();
    WindowRoles::setInputShape(*this, {hit.adjusted(-2, -2, 2, 2).toAlignedRect()});
    decide(mapFromGlobal(QCursor::pos()).toPointF());
}

void IslandPanel::announce(const QString& text) {
    if (root_ == nullptr) return;
    root_->setProperty("announcement", text);
    QAccessibleEvent alert(root_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void IslandPanel::decide(std::optional<QPointF> point) {
    const bool inside = point && island_.hitRect().adjusted(-2, -2, 2, 2).contains(*point);
    if (inside == inside_) return;
    inside_ = inside;
    island_.hover(inside);
}

bool IslandPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        decide(static_cast<QMouseEvent*>(event)->position());
        break;
    case QEvent::Enter:
        decide(static_cast<QEnterEvent*>(event)->position());
        break;
    case QEvent::Leave:
        decide(std::nullopt);
        break;
    case QEvent::MouseButtonPress: {
        const bool onIsland = island_.hitRect().contains(static_cast<QMouseEvent*>(event)->position());
        const bool handled = QQuickWindow::event(event);
        if (onIsland) island_.clicked();
        return handled;
    }
    default:
        break;
    }
    return QQuickWindow::event(event);
}

} // namespace kestrane::ui

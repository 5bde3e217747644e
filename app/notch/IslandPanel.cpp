/*
 * Builds the island's window and keeps its outline in step with the island. Pointer events go from
 * the hosting view through callbacks to the NotchIsland, while the QML root view inside it reads
 * the island's stage, model and sources. Input and drawing shapes are both set in refreshTracking,
 * which runs before the window is first shown and again when a compositor comes or goes.
 */
#include "app/notch/IslandPanel.h"

#include "app/notch/IslandAccessibility.h"
#include "app/notch/IslandSources.h"
#include "app/notch/NotchIslandHostingView.h"
#include "app/notch/NotchIslandModel.h"
#include "app/platform/WindowRoles.h"
#include "kestrane/BuildSettings.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QtDebug>

namespace kestrane::ui {

IslandPanel::IslandPanel(NotchIsland& island, QQmlEngine* engine, const QRectF& frame) : island_(island) {
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    QSurfaceFormat format = requestedFormat();
    // The transparent window colour needs an alpha channel, requested before the native window is
    // created.
    format.setAlphaBufferSize(8);
    setFormat(format);
    setColor(Qt::transparent);
    setTitle(tr("Kestrane-Insel"));
    setGeometry(frame.toAlignedRect());
    WindowRoles::apply(*this, {WindowRoles::Type::dock,
                               WindowRoles::keepAbove | WindowRoles::sticky | WindowRoles::skipTaskbar |
                                   WindowRoles::skipPager,
                               std::string(BuildSettings::bundleIdentifier)});
    // Owned by the window's item tree.
    hosting_ = new NotchIslandHostingView(contentItem());
    hosting_->setSize(size());
    // The callbacks hold the island by reference, so it must outlive the hosting view. The hit
    // rectangle is asked for on demand rather than stored, which keeps it current as the island
    // changes size.
    hosting_->onHover = [&island](bool inside) { island.hover(inside); };
    hosting_->onClick = [&island] { island.clicked(); };
    hosting_->onSwipe = [&island](int steps) { island.swiped(steps); };
    hosting_->hitRect = [&island] { return island.hitRect(); };
    if (engine != nullptr) {
        QQmlComponent component(engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Kestrane/Notch/NotchIslandRootView.qml")));
        // Passed as initial properties so that the view's bindings find them set from the start.
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("stage"), QVariant::fromValue<QObject*>(&island.stage())},
             {QStringLiteral("model"), QVariant::fromValue<QObject*>(&island.model())},
             {QStringLiteral("sources"), QVariant::fromValue<QObject*>(&island.sources())}});
        root_ = qobject_cast<QQuickItem*>(made);
        // Reached when creation fails and also when the root is no QQuickItem. The panel then
        // lives on without content, and root_ and accessibility_ stay null.
        if (root_ == nullptr) {
            qWarning().noquote() << "Die Insel lässt sich nicht zeigen:" << component.errorString();
            delete made;
        } else {
            root_->setParentItem(hosting_);
            root_->setSize(size());
            accessibility_ = root_->findChild<IslandAccessibility*>();
        }
    }
    // Read before refreshTracking, which chooses the drawing shape by it.
    composited_ = WindowRoles::hasCompositor();
    compositorWatch_.setInterval(1000);
    connect(&compositorWatch_, &QTimer::timeout, this, [this] { followCompositor(); });
    compositorWatch_.start();
    refreshTracking();
    show();
}

void IslandPanel::followCompositor() {
    const bool now = WindowRoles::hasCompositor();
    // Without a change nothing is done, so the shapes are not set anew every second.
    if (now == composited_) return;
    composited_ = now;
    refreshTracking();
}

IslandPanel::~IslandPanel() {
    hide();
    // The root has only a visual parent, which does not own it, so it is deleted here while the
    // window's items still exist.
    delete root_;
}

void IslandPanel::setFrame(const QRectF& frame) {
    setGeometry(frame.toAlignedRect());
    hosting_->setSize(size());
    if (root_ != nullptr) root_->setSize(size());
}

void IslandPanel::refreshTracking() {
    const QRectF hit = island_.hitRect();
    // Rounds outwards after adding the margin: a hit rectangle from x 20.5 to 120.5 grows to 18.5
    // to 122.5 and becomes 18 to 123.
    const QRect shape = hit.adjusted(-2, -2, 2, 2).toAlignedRect();
    WindowRoles::setInputShape(*this, {shape});
    // Without a compositor only the island's body is drawn: its flared top and rounded corners,
    // not a black box around them.
    std::optional<std::vector<QRect>> drawn;
    if (!composited_) {
        drawn = WindowRoles::rectanglesOf(island_.hitOutline());
        // An outline that yields no rectangles falls back to the input rectangle.
        if (drawn->empty()) drawn = std::vector<QRect>{shape};
    }
    WindowRoles::setBoundingShape(*this, drawn);
    hosting_->decide();
}

void IslandPanel::announce(const QString& text) {
    if (accessibility_ != nullptr) accessibility_->announce(text);
}

} // namespace kestrane::ui

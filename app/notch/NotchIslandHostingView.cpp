#include "app/notch/NotchIslandHostingView.h"

#include <QCursor>
#include <QMouseEvent>
#include <QQuickWindow>
#include <cmath>

namespace kestrane::ui {

namespace {

// The pointer counts as over the island this far outside its rectangle, so its edge does not flicker.
constexpr double hoverMargin = 2;

} // namespace

NotchIslandHostingView::NotchIslandHostingView(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Clicks that a control inside takes still count as clicks on the island.
    setFiltersChildMouseEvents(true);
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this, [this] { endSwipe(); });
}

void NotchIslandHostingView::decide(std::optional<QPointF> point) {
    if (!window()) return;
    const QPointF where = point.value_or(mapFromGlobal(QCursor::pos()));
    const bool now = hitRect().adjusted(-hoverMargin, -hoverMargin, hoverMargin, hoverMargin).contains(where);
    if (now == inside_) return;
    inside_ = now;
    onHover(now);
}

void NotchIslandHostingView::hoverEnterEvent(QHoverEvent* event) {
    QQuickItem::hoverEnterEvent(event);
    decide(event->position());
}

void NotchIslandHostingView::hoverMoveEvent(QHoverEvent* event) {
    QQuickItem::hoverMoveEvent(event);
    decide(event->position());
}

void NotchIslandHostingView::hoverLeaveEvent(QHoverEvent* event) {
    QQuickItem::hoverLeaveEvent(event);
    // Leaving the panel leaves the island: no point of the view is under the pointer any more.
    decide(QPointF(-1e9, -1e9));
}

void NotchIslandHostingView::clickAt(QPointF point) {
    if (hitRect().contains(point)) onClick();
}

void NotchIslandHostingView::mousePressEvent(QMouseEvent* event) {
    if (!hitRect().contains(event->position())) {
        event->ignore();
        return;
    }
    if (event->timestamp() != filteredPress_) onClick();
}

bool NotchIslandHostingView::childMouseEventFilter(QQuickItem* item, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            filteredPress_ = press->timestamp();
            clickAt(mapFromItem(item, press->position()));
        }
    }
    return false;
}

void NotchIslandHostingView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    // A wheel's clicks and the glide after the fingers lifted are not swipes.
    if (pixels.isNull() || event->phase() == Qt::ScrollMomentum) {
        event->ignore();
        return;
    }
    double dx = pixels.x();
    double dy = pixels.y();
    // The same finger movement counts the same way with and without natural scrolling.
    if (!event->inverted()) {
        dx = -dx;
        dy = -dy;
    }
    const double forward = std::abs(dy) <= std::abs(dx) ? dx : dy;
    bool began = event->phase() == Qt::ScrollBegin;
    bool ended = event->phase() == Qt::ScrollEnd;
    if (event->phase() == Qt::NoScrollPhase) {
        began = !swiping_;
        swiping_ = true;
        silence_.start(swipeSilenceMs);
    }
    if (const int steps = swipe_.feed(forward, began, ended); steps > 0) onSwipe(steps);
    event->accept();
}

void NotchIslandHostingView::endSwipe() {
    swiping_ = false;
    swipe_.feed(0, false, true);
}

} // namespace kestrane::ui

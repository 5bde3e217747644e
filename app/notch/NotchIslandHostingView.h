#pragma once

#include "app/notch/IslandSwipe.h"

#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QTimer>
#include <functional>
#include <optional>

namespace kestrane::ui {

// The island panel's content: it holds the island's views and turns the pointer over the panel into the
// island's three events: the pointer entering or leaving the island, a click on it, and swipe steps.
// The panel is far larger than the island most of the time, so the view decides against `hitRect`
// (the island's rectangle in its own coordinates) whether the pointer is really over the island; the
// panel's input shape lets everything else through to the windows below. It knows nothing of the
// island's state. GUI thread only.
class NotchIslandHostingView : public QQuickItem {
    Q_OBJECT

public:
    // Hooks, each with its default that does nothing.
    std::function<void(bool)> onHover = [](bool) {};
    std::function<void()> onClick = [] {};
    std::function<void(int)> onSwipe = [](int) {};
    std::function<QRectF()> hitRect = [] { return QRectF(); };
    // Without phases (X11) a swipe ends after this much silence.
    int swipeSilenceMs = 300;

    explicit NotchIslandHostingView(QQuickItem* parent = nullptr);

    // Decides again whether the pointer is over the island (at `point` in this view's coordinates, or
    // where the pointer is now) and tells `onHover` on a change. The panel calls it after every change
    // of its frame or of the island's target size.
    void decide(std::optional<QPointF> point = std::nullopt);
    bool isInside() const { return inside_; }

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void clickAt(QPointF point);
    void endSwipe();

    bool inside_ = false;
    // The press a control inside was offered last, so it is not counted again should it reach this view.
    quint64 filteredPress_ = 0;
    IslandSwipe swipe_;
    // A swipe without phases is under way.
    bool swiping_ = false;
    QTimer silence_;
};

} // namespace kestrane::ui

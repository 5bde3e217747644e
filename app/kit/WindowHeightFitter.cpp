#include "app/kit/WindowHeightFitter.h"

#include <QQuickWindow>
#include <QTimer>
#include <cmath>

namespace kestrane::ui {

WindowHeightFitter::WindowHeightFitter(QQuickItem* parent) : QQuickItem(parent) {}

void WindowHeightFitter::setFittedHeight(qreal height) {
    if (qFuzzyCompare(height, fittedHeight_)) return;
    fittedHeight_ = height;
    emit fittedHeightChanged();
    schedule();
}

void WindowHeightFitter::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window != nullptr) schedule();
}

void WindowHeightFitter::schedule() {
    if (window() == nullptr) return;
    // After the layout pass that produced the height; a fitter gone meanwhile resizes nothing.
    QTimer::singleShot(0, this, [this] { fit(window(), fittedHeight_); });
}

void WindowHeightFitter::fit(QWindow* window, qreal height) {
    if (window == nullptr || height <= 0) return;
    if (std::abs(window->height() - height) < 0.5) return;
    // The geometry is the content area's: the same top, a new height.
    const QRect geometry = window->geometry();
    window->setGeometry(geometry.x(), geometry.y(), geometry.width(), static_cast<int>(std::lround(height)));
}

} // namespace kestrane::ui

#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// An invisible item that makes its window's content area `fittedHeight` tall, keeping the window's
// top edge where it is. A height of 0 (not yet measured) or a change below half a point leaves the
// window alone. The resize happens on a later turn of the event loop, never during a layout pass.
class WindowHeightFitter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal fittedHeight READ fittedHeight WRITE setFittedHeight NOTIFY fittedHeightChanged)

public:
    explicit WindowHeightFitter(QQuickItem* parent = nullptr);

    qreal fittedHeight() const { return fittedHeight_; }
    void setFittedHeight(qreal height);

    // Fits `window` to `height` now; the rule the item applies.
    static void fit(QWindow* window, qreal height);

signals:
    void fittedHeightChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void schedule();

    qreal fittedHeight_ = 0;
};

} // namespace kestrane::ui

#pragma once

#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

class WindowVisibility;

// Repeats a check while the window it sits in is visible:
//     WindowVisiblePolling { interval: 2; onCheck: probe.refresh() }
// A loop starts with a check at once when the item is shown, when its window becomes visible and when the
// interval changes; it ends without a further check when the window becomes hidden or the item leaves its
// window (a sheet that closes). While the window is hidden, or the item is in none, no check runs at all.
class WindowVisiblePolling : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Seconds between two checks; a loop with no positive interval checks once and does not repeat.
    Q_PROPERTY(double interval READ interval WRITE setInterval NOTIFY intervalChanged)
    // Whether a loop runs now.
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)

public:
    explicit WindowVisiblePolling(QQuickItem* parent = nullptr);

    double interval() const { return interval_; }
    void setInterval(double seconds);
    bool polling() const { return polling_; }

signals:
    void check();
    void intervalChanged();
    void pollingChanged();

protected:
    void componentComplete() override;

private:
    void restart();
    void begin();
    void setPolling(bool polling);

    WindowVisibility* visibility_ = nullptr;
    QTimer timer_;
    double interval_ = 1.0;
    bool polling_ = false;
    bool complete_ = false;
    // Identifies the loop a queued start belongs to, so a restart drops the earlier one.
    quint64 generation_ = 0;
};

} // namespace kestrane::ui

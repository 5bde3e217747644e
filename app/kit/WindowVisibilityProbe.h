#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <optional>

namespace kestrane::ui {

// Watches one window and reports whether the user can see it: shown, exposed and not minimised, as far as the
// windowing system tells Qt (an unmapped window on another desktop counts as hidden). Reports come on a later
// turn of the event loop, never in the middle of a window event, and only when the value differs from the
// last report; the first report after a new window always comes. GUI thread only.
class WindowVisibilityProbe : public QObject {
    Q_OBJECT

public:
    explicit WindowVisibilityProbe(QObject* parent = nullptr);
    ~WindowVisibilityProbe() override;

    // Moves the probe to `window` (none: out of any window) and schedules a report.
    void setWindow(QWindow* window);
    QWindow* window() const { return window_; }

    // The last value passed to changed(); none before the first report.
    std::optional<bool> reported() const { return reported_; }

    // Whether `window` is visible to the user right now; false without a window.
    static bool isVisible(const QWindow* window);

signals:
    void changed(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void report();

    QPointer<QWindow> window_;
    std::optional<bool> reported_;
    bool scheduled_ = false;
};

} // namespace kestrane::ui

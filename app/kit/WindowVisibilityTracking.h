#pragma once

#include "app/kit/WindowVisibilityProbe.h"

#include <QObject>
#include <QSet>

class QQuickWindow;

namespace kestrane::ui {

// The visibility one window publishes to the views in it, once some view in it asked for tracking
// (`WindowVisibility.tracks: true` on the window's root view). A window that nobody tracks counts as visible,
// so views outside any tracking keep animating and polling. Lives as a child of its window.
class WindowVisibilityTracking : public QObject {
    Q_OBJECT

public:
    // The window's tracking state, made on first use.
    static WindowVisibilityTracking* of(QQuickWindow* window);

    void addTracker(const QObject* tracker);
    void removeTracker(const QObject* tracker);
    bool isTracked() const { return !trackers_.isEmpty(); }

    // What the views of this window read as their window's visibility.
    bool isWindowVisible() const { return !isTracked() || visible_; }

signals:
    void changed();

private:
    explicit WindowVisibilityTracking(QQuickWindow* window);
    void setVisible(bool visible);

    WindowVisibilityProbe probe_;
    QSet<const QObject*> trackers_;
    bool visible_;
};

} // namespace kestrane::ui

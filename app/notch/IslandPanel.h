#pragma once

#include "app/notch/NotchIsland.h"

#include <QQuickWindow>
#include <QTimer>

class QQmlEngine;

namespace kestrane::ui {

class IslandAccessibility;
class NotchIslandHostingView;

// The island's window: transparent and frameless, taking no focus, set before it is mapped as a
// dock window kept above the others on every desktop and marked with the suite's bundle
// identifier. Only the island's rectangle (with a 2-point margin) takes pointer input, so clicks
// beside it reach the windows below. Its content, the hosting view, carries the island's root view
// and tells the island when the pointer enters or leaves the island, when it is clicked and swiped.
class IslandPanel : public QQuickWindow, public IslandPanelWindow {
    Q_OBJECT

public:
    IslandPanel(NotchIsland& island, QQmlEngine* engine, const QRectF& frame);
    ~IslandPanel() override;

    QRectF frame() const override { return QRectF(geometry()); }
    void setFrame(const QRectF& frame) override;
    void refreshTracking() override;
    void announce(const QString& text) override;

private:
    // Without a compositing manager the panel's transparent parts would draw black over the
    // windows below: only the island's rectangle is drawn then. Checked again every second, so a
    // compositor starting or stopping later is followed.
    void followCompositor();

    NotchIsland& island_;
    QTimer compositorWatch_;
    bool composited_ = true;
    NotchIslandHostingView* hosting_ = nullptr;
    QQuickItem* root_ = nullptr;
    IslandAccessibility* accessibility_ = nullptr;
};

} // namespace kestrane::ui

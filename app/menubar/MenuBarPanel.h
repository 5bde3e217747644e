#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <memory>

class QQmlEngine;

namespace kestrane::ui {

class KeepAwakeController;
class MenuBarView;
class WindowVisibilityProbe;

// The panel's window: frameless, above other windows, 780 points wide, opened by the tray icon next
// to it (or at the pointer) inside that screen's available area, closed by the icon again or when
// it loses the focus. Its visibility, as the windowing system reports it, switches the model's
// readings on and off. Its first card runs the app's one keep-awake controller. GUI thread.
class MenuBarPanel : public QObject {
    Q_OBJECT

public:
    static constexpr int width = 780;

    MenuBarPanel(QQmlEngine& engine, MenuBarView& view, KeepAwakeController& keepAwake,
                 QObject* parent = nullptr);
    ~MenuBarPanel() override;

    // Opens the panel by `anchor` (the icon's place; empty: the pointer), or closes it when open.
    void toggle(const QRect& anchor = {});
    void close();
    bool isOpen() const;
    QQuickWindow* window() const { return window_; }

    // The top-left corner of a panel of `size` by the anchor, inside the available area.
    static QPoint placement(const QRect& anchor, QPoint pointer, QSize size, const QRect& available);

private:
    bool create();
    // Puts the window by the anchor with its height now.
    void place();
    // Without a compositor the transparent corners would draw black: the window is cut to its
    // rounded rectangle.
    void shape();

    QQmlEngine& engine_;
    MenuBarView& view_;
    KeepAwakeController& keepAwake_;
    QPointer<QQuickWindow> window_;
    std::unique_ptr<WindowVisibilityProbe> probe_;
    // A click on the icon first takes the focus from the open panel, which closes it; the click's
    // own toggle that follows at once must not open it again.
    QElapsedTimer closedByFocus_;
    // Where the panel was last opened, kept to place it again once its height changes.
    QRect anchor_;
    QPoint pointer_;
    QPointer<QScreen> screen_;
};

} // namespace kestrane::ui

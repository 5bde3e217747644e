#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kestrane::ui {

class KeepAwakeController;
class TrayClickPoint;
class TrayHostPresence;

// The app's icon in the desktop's tray (a status notifier item). Desktops
// without a tray simply get none; the app works the same without it. A tray that comes later (a
// panel started after the app) gets the icon then, and a tray that goes takes it along.
class Tray : public QObject {
    Q_OBJECT

public:
    explicit Tray(QObject* parent = nullptr);
    ~Tray() override;

    // Whether the session has a tray now.
    static bool isAvailable();

    // Shows the icon while `shown` and whenever the desktop has a tray.
    void setShown(bool shown);
    bool isShown() const;
    // The icon shows keep-awake's state (a cup during a session, a gauge without), the label's text
    // (the time left of a timed session) as its tooltip, where a panel's small icon cannot hold it.
    void setKeepAwake(KeepAwakeController* controller);

signals:
    // The menu's open item.
    void openRequested();
    // A click on the icon itself; `geometry` is the icon's place on the screen when the tray tells
    // it, or the point the host passed with the click (else empty).
    void activated(const QRect& geometry);
    void quitRequested();
    // The icon came or went with the desktop's tray.
    void shownChanged();

private:
    void update();
    void showKeepAwake();

    std::unique_ptr<TrayHostPresence> host_;
    bool wanted_ = false;
    KeepAwakeController* keepAwake_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayClickPoint> clickPoint_;
};

} // namespace kestrane::ui

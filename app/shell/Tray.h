#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kestrane::ui {

class KeepAwakeController;

// The app's icon in the desktop's tray (a status notifier item). Desktops
// without a tray simply get none; the app works the same without it.
class Tray : public QObject {
    Q_OBJECT

public:
    explicit Tray(QObject* parent = nullptr);
    ~Tray() override;

    static bool isAvailable();

    // Shows the icon while `shown` and the desktop has a tray.
    void setShown(bool shown);
    bool isShown() const;
    // The icon shows the keep-awake label of the controller (the time left of a timed session),
    // its text as the tooltip.
    void setKeepAwake(KeepAwakeController* controller);

signals:
    // The menu's open item.
    void openRequested();
    // A click on the icon itself; `geometry` is the icon's place on the screen when the tray tells
    // it (else empty).
    void activated(const QRect& geometry);
    void quitRequested();

private:
    void showKeepAwake();

    KeepAwakeController* keepAwake_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace kestrane::ui

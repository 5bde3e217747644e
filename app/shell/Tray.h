#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kestrane::ui {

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

signals:
    // The menu's open item.
    void openRequested();
    // A click on the icon itself; `geometry` is the icon's place on the screen when the tray tells
    // it (else empty).
    void activated(const QRect& geometry);
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace kestrane::ui

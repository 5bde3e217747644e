#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <sys/types.h>

struct xcb_connection_t;
class QSocketNotifier;

namespace kestrane::ui {

// The X11 desktop's windows as the window manager announces them: the process of the active
// window (_NET_ACTIVE_WINDOW, then its _NET_WM_PID), with a notice whenever the active window or
// the client list changes. Without a display there is no front process and no notice.
class DesktopWindows : public QObject {
    Q_OBJECT

public:
    explicit DesktopWindows(QObject* parent = nullptr);
    ~DesktopWindows() override;

    std::optional<pid_t> activeProcess();

signals:
    void frontChanged();

private:
    void readEvents();
    unsigned atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    unsigned root_ = 0;
    unsigned activeAtom_ = 0;
    unsigned clientsAtom_ = 0;
    unsigned pidAtom_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kestrane::ui

#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

namespace kestrane::ui {

// Whether the session has a tray: a StatusNotifier watcher on the session bus with a host
// registered. A panel may start after the app (at login) or restart; the presence follows the
// watcher's owner and the host it reports.
class TrayHostPresence : public QObject {
    Q_OBJECT

public:
    explicit TrayHostPresence(QObject* parent = nullptr);

    bool isPresent() const { return present_; }
    // Asks the bus now, waiting for the answer.
    static bool presentNow();

signals:
    void presenceChanged(bool present);

private:
    Q_SLOT void ask();
    void set(bool present);

    QDBusServiceWatcher watcher_;
    // A watcher takes its name before its host registers: asked again until the host is there.
    QTimer again_;
    bool present_ = false;
};

} // namespace kestrane::ui

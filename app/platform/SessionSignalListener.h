#pragma once

#include <QObject>
#include <QString>

namespace kestrane::ui {

// Hears the signals of SessionSignals on the session bus (or the bus at the address), from
// whichever sender, as Qt signals.
class SessionSignalListener : public QObject {
    Q_OBJECT

public:
    explicit SessionSignalListener(const QString& busAddress = {}, QObject* parent = nullptr);

    // Whether the bus could be reached and the match installed.
    bool isListening() const { return listening_; }

signals:
    // "app.kestrane.Widgets.ReloadAllTimelines": read the widget files again.
    void reloadAllTimelines();

private:
    bool listening_ = false;
};

} // namespace kestrane::ui

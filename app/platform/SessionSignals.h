#pragma once

#include <QObject>
#include <QString>

namespace kestrane::ui {

// Signals the app sends to the other programs of the session.
class SessionSignals {
public:
    // "app.kestrane.Widgets.ReloadAllTimelines" on the session bus (or the bus at the address):
    // the desktop widgets read their files again. False when it could not be sent.
    static bool reloadAllTimelines(const QString& busAddress = {});
    // "app.kestrane.Kestrane.notchIslandChanged" with the sender's process id as text: this copy
    // of the suite showed or removed its notch island. False when it could not be sent.
    static bool notchIslandChanged(const QString& sender, const QString& busAddress = {});
};

// Hears the notch-island signals of every copy of the suite on the session bus (or the bus at the
// address), its own included.
class NotchIslandSignals : public QObject {
    Q_OBJECT

public:
    explicit NotchIslandSignals(const QString& busAddress = {}, QObject* parent = nullptr);
    bool isListening() const { return listening_; }

signals:
    // The sender's text; empty when the signal carried none.
    void changed(const QString& sender);

private slots:
    void received(const QString& sender);

private:
    bool listening_ = false;
};

} // namespace kestrane::ui

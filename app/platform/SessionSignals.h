#pragma once

#include <QString>

namespace kestrane::ui {

// Signals the app sends to the other programs of the session.
class SessionSignals {
public:
    // "app.kestrane.Widgets.ReloadAllTimelines" on the session bus (or the bus at the address):
    // the desktop widgets read their files again. False when it could not be sent.
    static bool reloadAllTimelines(const QString& busAddress = {});
};

} // namespace kestrane::ui

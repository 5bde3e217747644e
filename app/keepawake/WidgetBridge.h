#pragma once

#include "app/keepawake/SnapshotWriter.h"

namespace kestrane::ui {

// The app's side of the desktop widgets: the one writer of keep-awake.json, which asks the widgets
// to read their files again after each change, and the same request whenever the clean-up history
// rewrote widget.json.
class WidgetBridge {
public:
    WidgetBridge() = delete;

    // Starts the writer (on every call) and, once per process, follows the widget summary's changes.
    // Called on the GUI thread by the instance that runs the app.
    static void start();

    // Made on first use, writing into the suite's data folder.
    static SnapshotWriter& writer();
    // Asks the widgets on the session bus to read their files again.
    static void reloadAllTimelines();
};

} // namespace kestrane::ui

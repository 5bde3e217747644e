#pragma once

#include "app/notch/NotchIslandApp.h"

namespace kestrane::ui {

class AppDelegate;
class AppModel;

// What the notch island reads of the app model, its workspace and the Vezod Edav run, the notices of
// their changes, and the way into the main window.
NotchIslandApp notchIslandApp(AppModel& app, AppDelegate& delegate);

} // namespace kestrane::ui

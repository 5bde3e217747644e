#pragma once

#include "app/core/settings/PreferenceStore.h"

#include <string_view>

namespace kestrane::ui {

// Whether the menu-bar monitor (the tray icon) is shown: a Boolean under
// "ShowsMenuBarMonitor", shown when missing or of another kind.
struct MenuBarSetting {
    static constexpr std::string_view key = "ShowsMenuBarMonitor";
    static bool isShown(const PreferenceStore& store);
};

} // namespace kestrane::ui

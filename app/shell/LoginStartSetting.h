#pragma once

#include "app/core/settings/PreferenceStore.h"

#include <optional>
#include <string_view>

namespace kestrane::ui {

// How the app shows itself when it is started at login: with its main window,
// or only in the menu bar (the tray). Stored under "LoginStartStyle" as the raw
// value.
struct LoginStartSetting {
    enum class Style { window, menuBar };

    static constexpr std::string_view key = "LoginStartStyle";

    // "menuBar" gives menuBar; a missing value or any other text gives window.
    static Style style(const PreferenceStore& store);
    // What the settings picker shows: the stored style while the monitor is
    // shown, else window. Writing stores the chosen style unchanged.
    static Style shownValue(Style stored, bool showsMenuBar);
    static void store(PreferenceStore& store, Style style);

    // The app's main windows are named "main" or "main-…".
    static bool isMainWindow(std::string_view identifier);
};

std::string_view toString(LoginStartSetting::Style style);
std::optional<LoginStartSetting::Style> loginStartStyleFromString(std::string_view rawValue);

} // namespace kestrane::ui

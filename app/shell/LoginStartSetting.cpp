/*
 * Converts the login start style to and from its stored text, falling back to the window style
 * whenever the text is missing or unknown.
 */
#include "app/shell/LoginStartSetting.h"

namespace kestrane::ui {

std::string_view toString(LoginStartSetting::Style style) {
    return style == LoginStartSetting::Style::menuBar ? "menuBar" : "window";
}

std::optional<LoginStartSetting::Style> loginStartStyleFromString(std::string_view rawValue) {
    // Must match the spellings toString() writes. The comparison is case-sensitive: "menubar"
    // gives nothing, which style() turns into window.
    if (rawValue == "window") return LoginStartSetting::Style::window;
    if (rawValue == "menuBar") return LoginStartSetting::Style::menuBar;
    return std::nullopt;
}

LoginStartSetting::Style LoginStartSetting::style(const PreferenceStore& store) {
    const auto stored = store.string(key);
    return stored ? loginStartStyleFromString(*stored).value_or(Style::window) : Style::window;
}

LoginStartSetting::Style LoginStartSetting::shownValue(Style stored, bool showsMenuBar) {
    return showsMenuBar ? stored : Style::window;
}

void LoginStartSetting::store(PreferenceStore& store, Style style) {
    store.set(PreferenceValue(std::string(toString(style))), key);
}

bool LoginStartSetting::isMainWindow(std::string_view identifier) {
    // The hyphen is part of the prefix, so "main-2" counts and "mainland" does not.
    return identifier == "main" || identifier.starts_with("main-");
}

} // namespace kestrane::ui

/*
 * Reads the tray icon's switch from the store, where only a stored false hides it.
 */
#include "app/shell/MenuBarSetting.h"

namespace kestrane::ui {

bool MenuBarSetting::isShown(const PreferenceStore& store) {
    const auto stored = store.object(key);
    const auto shown = stored ? stored->boolean() : std::nullopt;
    return shown.value_or(true);
}

} // namespace kestrane::ui

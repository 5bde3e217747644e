/*
 * Copies the app's alert settings into a plain value, so one evaluation works on a single
 * consistent set.
 */
#include "app/core/alerts/AlertSettings.h"

#include "app/core/settings/AppSettings.h"

namespace kestrane {

AlertSettings AlertSettings::of(const AppSettings& settings) {
    // Designated initialisers must keep the order of the struct's fields, and a field left out
    // would silently take its default.
    return {
        .warnsLowSpace = settings.warnsLowSpace(),
        .lowSpaceThreshold = settings.lowSpaceThreshold(),
        .warnsFullTrash = settings.warnsFullTrash(),
        .trashThreshold = settings.trashThreshold(),
        .warnsHeavyChrome = settings.warnsHeavyChrome(),
        .warnsFastShrink = settings.warnsFastShrink(),
        .remindsVezodEdav = settings.remindsVezodEdav(),
        .reminderInterval = settings.reminderInterval(),
    };
}

} // namespace kestrane

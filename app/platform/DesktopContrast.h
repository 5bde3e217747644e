#pragma once

#include <QString>

namespace kestrane::ui {

// Whether the desktop asks for increased contrast: the settings portal's "contrast" of
// "org.freedesktop.appearance" (1 = higher contrast) on the session bus (or the bus at the
// address); off without a portal or a value.
class DesktopContrast {
public:
    static bool isIncreased(const QString& busAddress = {});
};

} // namespace kestrane::ui

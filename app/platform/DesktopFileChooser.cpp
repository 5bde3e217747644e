#include "app/platform/DesktopFileChooser.h"

#include <QtGlobal>

namespace kestrane::DesktopFileChooser {

void preferDesktopChooser() {
    // The portal's theme asks the portal for its chooser when a dialog opens and otherwise leaves
    // everything to the desktop's usual theme.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"))
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
}

} // namespace kestrane::DesktopFileChooser

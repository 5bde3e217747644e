#pragma once

namespace kestrane {

// Which file and folder chooser the app's dialogs open.
namespace DesktopFileChooser {

// Routes the app's dialogs through the desktop portal's platform theme, so a desktop whose portal
// offers a file chooser opens its own; where it offers none the toolkit draws its dialog, in the
// app's style and language. A platform theme the user named (QT_QPA_PLATFORMTHEME, set even when
// empty) stays. Call before the application object is made.
void preferDesktopChooser();

} // namespace DesktopFileChooser

} // namespace kestrane

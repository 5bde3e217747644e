#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <optional>

namespace kestrane::ui {

// The desktop's icon theme, for the pictures of folders and file types.
namespace DesktopIcons {

// Makes the desktop's icon theme the one `QIcon::fromTheme` draws from, once per process. Qt's own
// choice stays where it has a folder icon (a desktop integration found the theme); otherwise the
// theme GNOME names, else the freedesktop default ("Adwaita"), the first that is installed and has
// a folder icon. Without any, the views draw their plain shapes.
void useDesktopTheme();
// Starts reading the desktop's theme name now, where `useDesktopTheme` will need it, so that it
// finds the answer ready.
void readAhead();

// GNOME's "icon-theme" through gsettings, run with a short time limit. None when the tool is
// missing, slow or fails, or answers with something that is no theme folder's name.
std::optional<QString> gnomeIconTheme(const std::filesystem::path& gsettings,
                                      std::chrono::duration<double> limit);

// The themes to try, in order: the desktop's named one, then the default; no name twice.
QStringList candidateThemes(const std::optional<QString>& named);

} // namespace DesktopIcons

} // namespace kestrane::ui

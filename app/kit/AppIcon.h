#pragma once

#include <QString>
#include <filesystem>

namespace kestrane::ui {

// The icon an app bundle carries, for the quit sheet: the file its Info.plist names under
// CFBundleIconFile in Contents/Resources (".icns" added when the name has no extension), given as
// a file URL only when it is a plain file that the installed image plugins can read. Any other case
// gives an empty text, and the sheet draws a neutral app symbol instead. A desktop app's entry file
// ("….desktop") gives the picture its Icon names: a file, or a name looked up in the icon folders.
class AppIcon {
public:
    // Larger files are not decoded: an icon file is a few hundred kilobytes at most.
    static constexpr qint64 largestFile = 16 * 1024 * 1024;

    static QString of(const std::filesystem::path& bundle);
};

} // namespace kestrane::ui

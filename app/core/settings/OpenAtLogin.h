#pragma once

#include <filesystem>
#include <string_view>

namespace kestrane {

// Starting the app when the user logs in: an XDG autostart entry of the current user
// ($XDG_CONFIG_HOME/autostart/app.kestrane.Kestrane.desktop). The desktop starts the app with
// `loginStartArgument`, so the app can tell a start at login from one by the user.
class OpenAtLogin {
public:
    static constexpr std::string_view loginStartArgument = "--login-start";

    // True writes the entry (atomically) for `executable`, false removes it; a missing entry is
    // not an error. Throws SuiteFile::IoError or Error (German message) when that fails.
    static void set(bool opens, const std::filesystem::path& executable = currentExecutable());
    static bool isSet();

    static std::filesystem::path entryFile();
    // The entry's text; throws Error for a program path a desktop entry cannot hold.
    static std::string entryText(const std::filesystem::path& executable);
    // The program this process runs (/proc/self/exe).
    static std::filesystem::path currentExecutable();

    OpenAtLogin() = delete;
};

} // namespace kestrane

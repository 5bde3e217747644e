/*
 * Switches the start at login on and off by writing or deleting one desktop entry. The file itself
 * is the only state: set creates or removes it, and isSet looks for it without reading its
 * contents.
 */
#include "app/core/settings/OpenAtLogin.h"

#include "engine/foundation/UnicodeText.h"
#include "engine/foundation/UserHome.h"
#include "platform/Error.h"
#include "platform/Processes.h"
#include "shared/suitefiles/SuiteFile.h"

#include <system_error>

namespace kestrane {
namespace {

// One argument of an Exec line: quoted, with the characters the desktop-entry rules reserve inside
// quotes escaped; then "%" doubled for field codes and "\" doubled for the string escaping of the file.
std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // Runs over the finished quoted text, because the backslashes added by the first pass must be
    // doubled too: "$" becomes "\$" there and "\\$" here, and a single backslash ends up as four.
    for (const char c : quoted) {
        if (c == '%') out += '%';
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::filesystem::path OpenAtLogin::entryFile() {
    return UserHome::configHome() / "autostart" / "app.kestrane.Kestrane.desktop";
}

std::filesystem::path OpenAtLogin::currentExecutable() {
    // An unknown executable becomes an empty path, which entryText rejects, so set(true) throws
    // instead of writing an entry without a program.
    return Processes::ownExecutable().value_or(std::filesystem::path());
}

std::string OpenAtLogin::entryText(const std::filesystem::path& executable) {
    const std::string& program = executable.native();
    bool printable = !program.empty() && executable.is_absolute() && UnicodeText::isValidUtf8(program);
    // A line break in the path would end the Exec line early. The cast matters where char is
    // signed: bytes of UTF-8 letters such as "ü" would be negative and count as control
    // characters.
    for (const char c : program)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) printable = false;
    if (!printable)
        throw Error("Der Pfad des Programms kann nicht für den Start bei der Anmeldung eingetragen werden.");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kestrane\n"
           "Exec=" +
           execArgument(program) + " " + std::string(loginStartArgument) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void OpenAtLogin::set(bool opens, const std::filesystem::path& executable) {
    const auto file = entryFile();
    if (!opens) {
        std::error_code error;
        // For a missing file, remove returns false and leaves the error clear, so switching off
        // twice succeeds.
        std::filesystem::remove(file, error);
        if (error)
            throw SuiteFile::IoError("Der Eintrag „" + file.string() + "“ konnte nicht entfernt werden.",
                                     error.value());
        return;
    }
    // Built before the folder is touched, so a rejected path throws with nothing created or
    // replaced.
    const std::string text = entryText(executable);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        throw SuiteFile::IoError(
            "Der Ordner „" + file.parent_path().string() + "“ konnte nicht angelegt werden.", error.value());
    // A desktop entry like any other in the folder, not one of the suite's private files.
    SuiteFile::writeAtomically(file, text, 0644);
}

bool OpenAtLogin::isSet() {
    std::error_code error;
    return std::filesystem::is_regular_file(entryFile(), error);
}

} // namespace kestrane

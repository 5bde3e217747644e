/*
 * Starts the Wi-Fi editor as the one pane with a counterpart here, and supplies the text for a
 * pane that did not open. A view's name becomes a Pane in fromName(), open() tries it, and
 * notice() explains a false answer. The answer covers the start of the program alone, not how it
 * ends.
 */
#include "app/platform/SystemSettings.h"

#include "platform/ChildProcess.h"
#include "platform/RunnableProgram.h"

#include <QCoreApplication>
#include <thread>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

// Started apart from the app with only the standard streams, and collected by a thread of its own
// once the user closes it, so no finished editor stays behind as a zombie.
bool startProgram(const fs::path& program) {
    if (!RunnableProgram::at(program)) return false;
    ChildProcess child;
    // spawn() gives back an error, so a result that tests true means no child was started.
    if (ChildProcess::spawn(ChildProcess::Spawn{.executable = program}, child)) return false;
    // The thread takes the child over by move, since the local one ends with this function, and
    // does the waiting in the caller's place.
    std::thread([held = std::move(child)] { held.wait(); }).detach();
    return true;
}

// The context is named here because a free function has no tr(). Where no translation is found, Qt
// returns the German source text.
QString text(const char* source) {
    return QCoreApplication::translate("SystemSettings", source);
}

} // namespace

const fs::path& SystemSettings::wifiEditor() {
    static const fs::path editor = "/usr/bin/nm-connection-editor";
    return editor;
}

bool SystemSettings::open(Pane pane) {
    return open(pane, wifiEditor());
}

bool SystemSettings::open(Pane pane, const fs::path& editor) {
    // Without a default branch the compiler can warn about a Pane that is added later and not
    // handled here.
    switch (pane) {
    case Pane::wifi:
        return startProgram(editor);
    case Pane::privacy:
    case Pane::fullDiskAccess:
    case Pane::loginItems:
        break;
    }
    return false;
}

QString SystemSettings::notice(Pane pane) {
    switch (pane) {
    case Pane::wifi:
        return text("Die WLAN-Einstellungen lassen sich hier nicht öffnen: Der Verbindungseditor von "
                    "NetworkManager (nm-connection-editor) ist nicht installiert.");
    case Pane::privacy:
        return text("Diese Einstellung gibt es nur auf dem Mac: Dieses System hat keine "
                    "Datenschutz-Einstellungen, in denen Programmen Berechtigungen erteilt werden.");
    case Pane::fullDiskAccess:
        return text(
            "Diese Einstellung gibt es nur auf dem Mac: Dieses System hat keine Systemeinstellungen "
            "für den Festplattenvollzugriff. Kestrane liest hier, was dein Benutzerkonto lesen darf.");
    case Pane::loginItems:
        return text("Diese Einstellung gibt es nur auf dem Mac: Dieses System hat keine Systemeinstellungen "
                    "für Anmeldeobjekte. Kestrane startet hier über einen Eintrag im Autostart-Ordner.");
    }
    return {};
}

// The match is exact, case included: "wifi" gives Pane::wifi, "WiFi" gives nothing.
std::optional<SystemSettings::Pane> SystemSettings::fromName(const QString& name) {
    if (name == QLatin1String("wifi")) return Pane::wifi;
    if (name == QLatin1String("privacy")) return Pane::privacy;
    if (name == QLatin1String("fullDiskAccess")) return Pane::fullDiskAccess;
    if (name == QLatin1String("loginItems")) return Pane::loginItems;
    return std::nullopt;
}

} // namespace kestrane::ui

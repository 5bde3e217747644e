#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace kestrane {

// Where the privileged helper lies and how the app reaches and registers it. The live value is
// made once per run from the app's own program; tests build their own over temporary folders,
// a socket of their own and stand-in tools.
struct HelperInstallation {
    // The app's identifier, "app.kestrane.Kestrane"; the helper's names derive from it.
    std::string appID;
    // The helper program installed beside the app's own program. The client talks only to a
    // root process running exactly this file.
    std::filesystem::path helperProgram;
    // The folder holding the helper's unit files as installed with the app (where systemd reads
    // the units of installed packages).
    std::filesystem::path bundledUnits;
    // Where the helper listens (the socket unit's ListenStream).
    std::filesystem::path socketPath;
    // The system root the client verifies against; the same one the helper is started with, so
    // that both sides rebuild the same text. "/" for the live helper.
    std::filesystem::path systemRoot = "/";
    // Where systemd keeps the administrator's units and the links of enabled ones; the helper's
    // state is read here.
    std::filesystem::path unitFolder = "/etc/systemd/system";
    // The administrator prompt, by absolute path; it runs the helper's own registration.
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    // How long a call is offered again while the helper closes it unread (at accept, every slot it
    // has taken); longer than the helper waits on a silent connection, so that one gives way.
    std::chrono::milliseconds admissionWait{5000};

    // label + ".socket" and label + ".service".
    std::string socketUnit() const;
    std::string serviceUnit() const;

    // For this app run: the helper beside the app's program, the units in "systemd/system" beside
    // the program's folder, the live socket, the system root "/".
    static HelperInstallation live();
};

} // namespace kestrane

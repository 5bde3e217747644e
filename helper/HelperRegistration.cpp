/*
 * Switches the helper's systemd units on or off and reports failures in German. requested()
 * recognises the command line, commands() lists the systemctl calls for the change, and run()
 * carries them out in that order. Root is required before the first call is made.
 */
#include "helper/HelperRegistration.h"

#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/privileged/PrivilegedHelperInfo.h"

#include <ostream>
#include <unistd.h>

namespace kestrane {

namespace {

constexpr const char* appIdentifier = "app.kestrane.Kestrane";

ToolCommand systemctlRun(const std::filesystem::path& systemctl, std::vector<std::string> arguments) {
    ToolCommand command;
    command.executable = systemctl;
    command.arguments = std::move(arguments);
    command.systemChanging = true;
    return command;
}

} // namespace

std::optional<HelperRegistration::Change>
HelperRegistration::requested(const std::vector<std::string>& arguments) {
    // Only a lone argument counts; with anything beside it, HelperDaemon::main goes on to its
    // normal start.
    if (arguments.size() != 1) return std::nullopt;
    if (arguments[0] == "--register") return Change::enable;
    if (arguments[0] == "--unregister") return Change::disable;
    return std::nullopt;
}

std::vector<ToolCommand> HelperRegistration::commands(Change change, const std::string& appID,
                                                      const std::filesystem::path& systemctl) {
    const std::string socket = PrivilegedHelperInfo::socketUnit(appID);
    // The reload comes first so that systemd knows the current unit files before it enables the
    // socket. When disabling, the socket goes before the service, since a socket still listening
    // could start the service again.
    if (change == Change::enable)
        return {systemctlRun(systemctl, {"daemon-reload"}),
                systemctlRun(systemctl, {"enable", "--now", socket})};
    // A helper still running would keep serving until idle; it ends with its socket.
    return {systemctlRun(systemctl, {"disable", "--now", socket}),
            systemctlRun(systemctl, {"stop", PrivilegedHelperInfo::serviceUnit(appID)})};
}

int HelperRegistration::run(Change change, std::ostream& errors) {
    if (::geteuid() != 0) {
        errors << "Der Helfer lässt sich nur mit Administratorrechten ein- oder ausschalten.\n" << std::flush;
        return 1;
    }
    // Stops at the first failure and undoes nothing: if enabling fails, the reload before it
    // stands.
    for (const ToolCommand& command : commands(change, appIdentifier)) {
        const ToolProcess::Result result = ToolProcess(command, /*mergeErrors=*/true).run();
        if (result.succeeded()) continue;
        std::string reason = UnicodeText::trimmed(result.text());
        // Without any output to show, the exit code is the reason given.
        if (reason.empty())
            reason = "systemctl endete mit Fehlercode " + std::to_string(result.ending.exitCode) + ".";
        errors << reason << "\n" << std::flush;
        return 1;
    }
    return 0;
}

} // namespace kestrane

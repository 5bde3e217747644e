#include "app/core/AdminHelper.h"

#include "app/core/HelperClient.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/privileged/AdminGroup.h"
#include "engine/privileged/Privileged.h"
#include "platform/PrivilegedChannel.h"

#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kestrane {

namespace {

// pkexec's answers when the user dismissed the password dialog, and when it granted no rights
// (refused, not authenticated, or no authority to ask).
constexpr int promptDismissed = 126;
constexpr int notAuthorized = 127;

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    if (path.empty() || !path.is_absolute() || ::stat(path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// Present as a file or a link; a folder of that name is no unit.
bool isPresent(const fs::path& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 &&
           (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

// pkexec runs the installed helper itself, so the polkit action naming that program (and its
// German message) is the one the administrator is asked about.
ToolCommand adminHelperRun(const HelperInstallation& installation, const char* option) {
    ToolCommand command;
    command.executable = installation.pkexec;
    command.arguments = {installation.helperProgram.string(), option};
    // Changes the system as root: a test process must never get this far.
    command.systemChanging = true;
    return command;
}

void runAsAdmin(const ToolCommand& command, std::string_view failurePrefix) {
    ToolProcess process(command, /*mergeErrors=*/true);
    const ToolProcess::Result result = process.run();
    const auto& ending = result.ending;
    if (result.succeeded()) return;
    std::string reason;
    if (ending.kind == ToolProcess::Ending::Kind::notStarted) {
        reason = ending.launchError;
    } else if (ending.kind == ToolProcess::Ending::Kind::exited && ending.exitCode == promptDismissed) {
        reason = "Die Anmeldung als Administrator wurde abgebrochen.";
    } else if (ending.kind == ToolProcess::Ending::Kind::exited && ending.exitCode == notAuthorized) {
        // pkexec's own words are English and name its internals: they only follow our sentence.
        const std::string said = UnicodeText::trimmed(result.text());
        reason = "pkexec hat keine Administratorrechte erteilt" +
                 (said.empty() ? std::string(".") : ": „" + said + "“.");
    } else {
        reason = UnicodeText::trimmed(result.text());
        if (reason.empty()) reason = "Fehlercode " + std::to_string(ending.exitCode) + ".";
    }
    throw AdminHelper::Failure(std::string(failurePrefix) + reason);
}

} // namespace

bool AdminHelper::isBundled(const HelperInstallation& installation) {
    if (!isExecutableFile(installation.helperProgram) || installation.bundledUnits.empty()) return false;
    return isPresent(installation.bundledUnits / installation.socketUnit()) &&
           isPresent(installation.bundledUnits / installation.serviceUnit());
}

HelperStatus AdminHelper::status(const HelperInstallation& installation) {
    if (!isBundled(installation)) return HelperStatus::notFound;
    const fs::path& units = installation.unitFolder;
    // `systemctl enable` of a socket unit wanted by sockets.target leaves exactly this link, also
    // for the units the package placed where systemd reads them.
    if (isPresent(units / "sockets.target.wants" / installation.socketUnit())) return HelperStatus::enabled;
    if (!isPresent(units / installation.socketUnit()) || !isPresent(units / installation.serviceUnit()))
        return HelperStatus::notRegistered;
    return HelperStatus::requiresApproval;
}

ToolCommand AdminHelper::registerCommand(const HelperInstallation& installation) {
    return adminHelperRun(installation, "--register");
}

ToolCommand AdminHelper::unregisterCommand(const HelperInstallation& installation) {
    return adminHelperRun(installation, "--unregister");
}

void AdminHelper::registerHelper(const HelperInstallation& installation) {
    if (!isBundled(installation))
        throw Failure(std::string(registerFailed) + "Er gehört nicht zu dieser Installation von Kestrane.");
    // systemd runs these files as root: files that someone other than root could have changed
    // would hand that someone root rights.
    for (const fs::path& file :
         {installation.helperProgram, installation.bundledUnits / installation.socketUnit(),
          installation.bundledUnits / installation.serviceUnit()})
        if (!isRootControlledProgram(file))
            throw Failure(std::string(registerFailed) + file.string() +
                          " liegt an einem Ort, den nicht allein das System ändern kann.");
    runAsAdmin(registerCommand(installation), registerFailed);
    refreshService(installation);
}

void AdminHelper::unregisterHelper(const HelperInstallation& installation) {
    runAsAdmin(unregisterCommand(installation), unregisterFailed);
    refreshService(installation);
}

void AdminHelper::refreshService() {
    refreshService(HelperInstallation::live());
}

void AdminHelper::refreshService(const HelperInstallation& installation) {
    refreshService(installation, status(installation), AdminGroup::contains(::getuid()));
}

void AdminHelper::refreshService(const HelperInstallation& installation, HelperStatus status,
                                 bool userIsAdmin) {
    Privileged::setService(serviceFor(installation, status, userIsAdmin));
}

std::shared_ptr<PrivilegedService> AdminHelper::serviceFor(const HelperInstallation& installation,
                                                           HelperStatus status, bool userIsAdmin) {
    if (status != HelperStatus::enabled || !userIsAdmin) return nullptr;
    return std::make_shared<HelperClient>(installation);
}

} // namespace kestrane

#pragma once

#include "app/core/HelperInstallation.h"
#include "app/core/HelperStatus.h"
#include "engine/foundation/ToolCommand.h"
#include "platform/Error.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kestrane {

class PrivilegedService;

// Registration of the helper daemon: the installed helper switches its socket unit on and off,
// run with administrator rights through pkexec; reading their state needs no rights and never prompts.
// Stateless; every answer is read anew.
class AdminHelper {
public:
    // A registration or removal that did not complete; what() is the German message.
    class Failure : public Error {
    public:
        using Error::Error;
    };

    // The beginnings of the two failures' messages; the reason follows.
    static constexpr std::string_view registerFailed =
        "Der Helfer für Administratorrechte ließ sich nicht einrichten: ";
    static constexpr std::string_view unregisterFailed =
        "Der Helfer für Administratorrechte ließ sich nicht entfernen: ";

    // The helper program is an executable file and both unit files lie beside it as installed
    // with the app.
    static bool isBundled(const HelperInstallation& installation);

    // notFound unless bundled; else read from the unit folder: socket enabled -> enabled, units
    // copied there but not enabled -> requiresApproval, otherwise notRegistered. Starts no tool.
    static HelperStatus status(const HelperInstallation& installation);

    // Enables the socket with one administrator prompt, then refreshes
    // Privileged::service(). Throws Failure (the service stays untouched then).
    static void registerHelper(const HelperInstallation& installation);
    // Stops and disables the units, then refreshes Privileged::service().
    static void unregisterHelper(const HelperInstallation& installation);

    // The commands the two run: pkexec with the helper program and --register or --unregister.
    static ToolCommand registerCommand(const HelperInstallation& installation);
    static ToolCommand unregisterCommand(const HelperInstallation& installation);

    // At launch and at every activation: installs a HelperClient as Privileged::service() when
    // the helper is enabled and the app's real user is an administrator, else clears it.
    static void refreshService(const HelperInstallation& installation);
    // The same for this app run's installation (HelperInstallation::live()).
    static void refreshService();
    // The same decision over given readings.
    static void refreshService(const HelperInstallation& installation, HelperStatus status, bool userIsAdmin);
    // The service that decision installs: a HelperClient, or null.
    static std::shared_ptr<PrivilegedService> serviceFor(const HelperInstallation& installation,
                                                         HelperStatus status, bool userIsAdmin);
};

} // namespace kestrane

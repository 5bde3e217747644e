#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

// Whether this desktop can ask the user for administrator rights: polkit's pkexec is installed and
// a polkit authority answers on the system bus. Each call asks anew and may wait a few seconds for
// the bus; call it off the GUI thread.
class AdminRights {
public:
    // Why administrator rights cannot be asked for here, in the words of the maintenance page's
    // unavailable tasks; nothing when they can. The texts say that the helper is not set up either,
    // so ask only where it is not.
    static std::optional<std::string> unavailability(const std::filesystem::path& pkexec);
    // The reason alone, as a clause without its full stop ("Auf diesem System antwortet kein
    // polkit-Dienst, …"), for the messages that set a sentence around it.
    static std::optional<std::string> missingReason(const std::filesystem::path& pkexec);
    // A polkit authority owns its name on the system bus, or the bus can start it.
    static bool hasPolkitAuthority();
};

} // namespace kestrane

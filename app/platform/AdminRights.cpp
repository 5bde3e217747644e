/*
 * Finds out whether administrator rights can be obtained through polkit and, if not, words the
 * reason in German for the user. A runnable pkexec is checked first, and only then is the system
 * bus asked for an authority that is running or can be started. Each check opens its own
 * connection and closes it again, and no result is cached.
 */
#include "app/platform/AdminRights.h"

#include "app/platform/BusReferences.h"
#include "platform/RunnableProgram.h"

#include <cstdlib>
#include <cstring>

namespace kestrane {

namespace {

constexpr const char* authorityName = "org.freedesktop.PolicyKit1";
constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
// A bus that does not answer within this time has no authority to offer either.
constexpr std::uint64_t adminCallTimeoutMicroseconds = 3'000'000;

// A failed call, an unreadable reply and a name without owner all count as no.
bool nameHasOwner(sd_bus* bus) {
    MessageRef reply;
    ErrorRef error;
    int owned = 0;
    return sd_bus_call_method(bus, busName, busPath, busName, "NameHasOwner", &error.error, &reply.message,
                              "s", authorityName) >= 0 &&
           sd_bus_message_read(reply.message, "b", &owned) >= 0 && owned != 0;
}

// Covers an authority that is not running yet but that the bus can start on demand.
bool isActivatable(sd_bus* bus) {
    MessageRef reply;
    ErrorRef error;
    if (sd_bus_call_method(bus, busName, busPath, busName, "ListActivatableNames", &error.error,
                           &reply.message, "") < 0)
        return false;
    char** names = nullptr;
    if (sd_bus_message_read_strv(reply.message, &names) < 0 || names == nullptr) return false;
    bool found = false;
    // The loop does not stop at a hit, because the strings and the array belong to the caller and
    // all have to be freed.
    for (char** name = names; *name != nullptr; ++name) {
        found = found || std::strcmp(*name, authorityName) == 0;
        std::free(*name);
    }
    std::free(names);
    return found;
}

} // namespace

bool AdminRights::hasPolkitAuthority() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    // The limit applies to each call, so two unanswered lookups can block for about 6 s.
    sd_bus_set_method_call_timeout(bus, adminCallTimeoutMicroseconds);
    const bool found = nameHasOwner(bus) || isActivatable(bus);
    sd_bus_flush_close_unref(bus);
    return found;
}

std::optional<std::string> AdminRights::missingReason(const std::filesystem::path& pkexec) {
    if (!RunnableProgram::at(pkexec))
        return "Für Administratorrechte fehlt hier pkexec („" + pkexec.string() + "“)";
    if (!hasPolkitAuthority())
        return std::string("Auf diesem System antwortet kein polkit-Dienst, der Administratorrechte erteilt");
    return std::nullopt;
}

std::optional<std::string> AdminRights::unavailability(const std::filesystem::path& pkexec) {
    const auto reason = missingReason(pkexec);
    if (!reason) return std::nullopt;
    return "Nicht verfügbar: " + *reason + ", und der Helfer für Administratorrechte ist nicht eingerichtet.";
}

} // namespace kestrane

/*
 * Holds the fixed table of junk rules for the system-wide cache and log folders. It is built on
 * first use and shared from then on; SystemSafetyPolicy derives its junk roots and its protected
 * names from it, so a change here also changes what that policy lets be removed.
 */
#include "engine/foundation/SystemJunkCatalog.h"

namespace kestrane {

const std::vector<JunkRule>& SystemJunkCatalog::rules() {
    static const std::vector<JunkRule> table = [] {
        std::vector<JunkRule> rules;
        // Roots are written without a leading slash because the policy appends them to a system
        // root of the caller's choice.
        rules.emplace_back(
            "systemCaches", "System-Caches",
            "Zwischenspeicher aller Benutzer in /Library/Caches. Löschen braucht Administratorrechte und ist "
            "endgültig.",
            false, std::vector<std::string>{"Library/Caches"}, JunkRule::Location::system,
            JunkRule::Target::childrenOfRoots, std::nullopt, std::nullopt,
            // Stores the system keeps open and rebuilds badly when they vanish underneath it.
            std::set<std::string>{"com.apple.amsengagementd.classicdatavault",
                                  "com.apple.iconservices.store"},
            std::map<std::string, std::string>{}, false, std::nullopt, false, std::vector<std::string>{},
            std::map<std::string, std::vector<std::string>>{}, JunkRule::Confirmation{});
        // The names excluded here do not stay within this rule: the policy merges them with those
        // above and refuses them as any path component below any of its roots.
        rules.emplace_back(
            "systemLogs", "System-Logs",
            "Protokolle und Absturzberichte in /Library/Logs und /private/var/log. Endgültig, mit "
            "Administratorpasswort.",
            false, std::vector<std::string>{"Library/Logs", "private/var/log"}, JunkRule::Location::system,
            JunkRule::Target::filesBelowRoots, std::nullopt, std::nullopt,
            // Logs that system daemons write continuously or that hold state, not history.
            std::set<std::string>{"powermanagement", "com.apple.xpc.launchd", "com.apple.wifi.analytics",
                                  "keybagd.log.0"},
            std::map<std::string, std::string>{}, false, std::nullopt, false, std::vector<std::string>{},
            std::map<std::string, std::vector<std::string>>{}, JunkRule::Confirmation{});
        return rules;
    }();
    return table;
}

} // namespace kestrane

/*
 * Completes a junk rule at construction and answers which running programs stand in its way. The
 * two queries treat their input differently: apps are matched against a set that is simply taken
 * as given, while tools also accept an unknown state and then count as running. Neither query
 * changes the rule.
 */
#include "engine/junk/JunkRule.h"

#include <algorithm>
#include <utility>

namespace kestrane {

// The parameters carry the names of the members, and the strings and containers are moved from in
// the initialiser list. The body therefore has to go through this->; a plain detail would be the
// emptied parameter, and the added sentence would be lost.
JunkRule::JunkRule(std::string id, std::string title, std::string detail, bool selectedByDefault,
                   std::vector<std::string> roots, Location location, Target target,
                   std::optional<int> minAgeDays, std::optional<std::set<std::string>> extensions,
                   std::set<std::string> excludedNames, std::map<std::string, std::string> requiresClosedApps,
                   bool skipsAppsInUse, std::optional<std::vector<std::string>> namePrefixes,
                   bool skipsEntriesInUse, std::vector<std::string> requiresClosedTools,
                   std::map<std::string, std::vector<std::string>> rootMarkers, Confirmation confirms)
    : id(std::move(id)), title(std::move(title)), detail(std::move(detail)),
      selectedByDefault(selectedByDefault), roots(std::move(roots)), location(location), target(target),
      minAgeDays(minAgeDays), extensions(std::move(extensions)), excludedNames(std::move(excludedNames)),
      requiresClosedApps(std::move(requiresClosedApps)), skipsAppsInUse(skipsAppsInUse),
      namePrefixes(std::move(namePrefixes)), skipsEntriesInUse(skipsEntriesInUse),
      requiresClosedTools(std::move(requiresClosedTools)), rootMarkers(std::move(rootMarkers)),
      confirms(std::move(confirms)) {
    // The user should see that young items are left alone on purpose.
    if (this->minAgeDays)
        this->detail +=
            " Nur, was seit mindestens " + std::to_string(*this->minAgeDays) + " Tagen unverändert ist.";
}

// The map is ordered by bundle identifier, so the names are sorted afterwards to give the text
// shown to the user a stable alphabetical order.
std::vector<std::string> JunkRule::blockingApps(const std::set<std::string>& running) const {
    std::vector<std::string> names;
    for (const auto& [bundleID, name] : requiresClosedApps)
        if (running.contains(bundleID)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// With no known set of running commands, each tool of the rule is returned as blocking. A rule
// that names no tools is never blocked here. The order is that of the rule.
std::vector<std::string> JunkRule::blockingTools(const std::optional<std::set<std::string>>& running) const {
    std::vector<std::string> tools;
    for (const auto& tool : requiresClosedTools)
        if (!running || running->contains(tool)) tools.push_back(tool);
    return tools;
}

} // namespace kestrane

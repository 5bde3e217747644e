/*
 * Builds junk rules and answers which running apps or tools stand in the way of one. The
 * constructor stores its arguments and completes the detail text; the two blocking queries then
 * compare the rule's lists with what the caller says is running. They change nothing in the rule,
 * so they can be called in any order and repeatedly.
 */
#include "engine/foundation/JunkRule.h"

#include <algorithm>
#include <utility>

namespace kestrane {

// The age sentence is appended whenever a minimum age is present, even 0. Passing in a detail
// taken from a finished rule would therefore add the sentence a second time, whereas copying a
// rule does not.
JunkRule::JunkRule(std::string theId, std::string theTitle, std::string theDetail, bool theSelectedByDefault,
                   std::vector<std::string> theRoots, Location theLocation, Target theTarget,
                   std::optional<int> theMinAgeDays, std::optional<std::set<std::string>> theExtensions,
                   std::set<std::string> theExcludedNames,
                   std::map<std::string, std::string> theRequiresClosedApps, bool theSkipsAppsInUse,
                   std::optional<std::vector<std::string>> theNamePrefixes, bool theSkipsEntriesInUse,
                   std::vector<std::string> theRequiresClosedTools,
                   std::map<std::string, std::vector<std::string>> theRootMarkers, Confirmation theConfirms,
                   std::vector<std::string> thePrograms)
    : id(std::move(theId)), title(std::move(theTitle)), detail(std::move(theDetail)),
      selectedByDefault(theSelectedByDefault), roots(std::move(theRoots)), location(theLocation),
      target(theTarget), minAgeDays(theMinAgeDays), extensions(std::move(theExtensions)),
      excludedNames(std::move(theExcludedNames)), requiresClosedApps(std::move(theRequiresClosedApps)),
      skipsAppsInUse(theSkipsAppsInUse), namePrefixes(std::move(theNamePrefixes)),
      skipsEntriesInUse(theSkipsEntriesInUse), requiresClosedTools(std::move(theRequiresClosedTools)),
      rootMarkers(std::move(theRootMarkers)), confirms(std::move(theConfirms)),
      programs(std::move(thePrograms)) {
    // The user should see that young items are left alone on purpose.
    if (this->minAgeDays)
        this->detail +=
            " Nur, was seit mindestens " + std::to_string(*this->minAgeDays) + " Tagen unverändert ist.";
}

std::vector<std::string> JunkRule::blockingApps(const std::set<std::string>& running) const {
    std::vector<std::string> names;
    for (const auto& [bundleID, name] : requiresClosedApps)
        if (running.contains(bundleID)) names.push_back(name);
    // The map yields names in bundle identifier order, so they are sorted again by display name.
    // Two identifiers with the same name give that name twice.
    std::sort(names.begin(), names.end());
    return names;
}

// An empty set and nullopt mean opposite things: with an empty set nothing runs and the result is
// empty, with nullopt every required tool is returned.
std::vector<std::string> JunkRule::blockingTools(const std::optional<std::set<std::string>>& running) const {
    std::vector<std::string> tools;
    for (const auto& tool : requiresClosedTools)
        if (!running || running->contains(tool)) tools.push_back(tool);
    return tools;
}

} // namespace kestrane

/*
 * Gathers login items, launchd jobs, app extensions and plug-ins into one ExtensionsScan and
 * answers which background jobs may be switched or stopped. The scanner passes a single scan
 * object through one helper per list, and each helper adds its entries. A failed read of the login
 * items, the switched-off list or the app extensions is noted in the scan and the remaining steps
 * still run. For background items, protection is checked before launchd is asked anything, and
 * launchd's overrides are read once per domain.
 */
#include "engine/extensions/ExtensionsScan.h"

#include "engine/extensions/ExtensionSystem.h"
#include "engine/foundation/PluginScanner.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/startup/LaunchItemScanner.h"
#include "engine/startup/ProtectedLabels.h"

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>
#include <unordered_set>

namespace kestrane {

namespace fs = std::filesystem;

// The prefix gives an item a different id when it is switched on or off. The path wins over the
// list id, which wins over the bare name: an enabled item without a path, with id 7 and the name
// Foo, gets "on:#7 Foo".
std::string ExtensionsScan::LoginEntry::id() const {
    const std::string prefix = isEnabled ? "on:" : "off:";
    if (item.path) return prefix + *item.path;
    if (item.id) return prefix + "#" + std::to_string(*item.id) + " " + item.name;
    return prefix + item.name;
}

// The refusal is worked out from the member item, because launchItem has already been moved from.
// This needs item to be declared before refusal in the class, as members are initialised in
// declaration order.
ExtensionsScan::BackgroundEntry::BackgroundEntry(LaunchItem launchItem, std::optional<bool> disabled,
                                                 JobOwnership jobOwnership, bool duplicate,
                                                 const ProtectedLabels& protectedLabels,
                                                 std::optional<JobExpectation> jobExpectation)
    : item(std::move(launchItem)), isDisabled(disabled), ownership(std::move(jobOwnership)),
      isDuplicate(duplicate), refusal(protectedLabels.refusal(item)), expectation(std::move(jobExpectation)) {
}

bool ExtensionsScan::BackgroundEntry::canSwitch() const {
    // An unset isDisabled means the override state is unknown, so there is no known state to
    // switch from. A job that is not loaded can still be switched, although stopsJob is false for
    // it.
    return !refusal && !item.sessionProblem() && !isDuplicate && isDisabled.has_value() &&
           (ownership.kind == JobOwnership::Kind::own || ownership.kind == JobOwnership::Kind::notLoaded);
}

bool ExtensionsScan::BackgroundEntry::stopsJob() const {
    return !refusal && ownership.kind == JobOwnership::Kind::own;
}

std::optional<PromisedStop> ExtensionsScan::BackgroundEntry::promisedStop() const {
    // A stop is promised only when the expectation names the file the job was loaded from; path()
    // is read after that kind is confirmed.
    if (!stopsJob() || !expectation || expectation->kind() != JobExpectation::Kind::loadedFrom)
        return std::nullopt;
    return PromisedStop{item, expectation->path()};
}

bool ExtensionsScan::isEmpty() const {
    // Looks at the four lists alone, so a scan whose reads failed can be empty as well; the
    // problem fields tell the two apart.
    return loginItems.empty() && backgroundItems.empty() && appExtensions.empty() && plugins.empty();
}

namespace {

void addLoginItems(ExtensionsScan& scan, ExtensionSystem& system) {
    std::vector<LoginItem> switchedOff;
    try {
        // A failure here leaves switchedOff empty and is recorded, and the current login items are
        // still listed below.
        switchedOff = system.disabledLoginItems().load();
    } catch (const DisabledLoginItemsStore::Problem& problem) {
        scan.disabledLoginItemsProblem = problem;
    } catch (const std::exception& error) {
        scan.disabledLoginItemsProblem = DisabledLoginItemsStore::Problem::unreadable(error.what());
    }

    const auto current = system.loginItems();
    // Without the current list it cannot be told which switched-off items are back on, so none are
    // shown. An empty list is a valid answer and goes on.
    if (!current) {
        scan.loginItemsUnreadable = true;
        return;
    }
    std::set<std::string> currentPaths;
    for (const LoginItem& item : *current)
        if (item.path) currentPaths.insert(*item.path);
    for (const LoginItem& item : *current)
        scan.loginItems.push_back({item, true});
    // An item that is present again is listed only as on. With /a and /b current and /b and /c
    // switched off, the scan holds /a and /b as on and /c as off.
    for (const LoginItem& item : switchedOff)
        if (!currentPaths.contains(item.path.value_or(""))) scan.loginItems.push_back({item, false});
}

void addBackgroundItems(ExtensionsScan& scan, const fs::path& home, const fs::path& systemRoot,
                        ExtensionSystem& system, std::uint32_t uid) {
    const std::vector<LaunchItem> items = LaunchItemScanner::scan(home, systemRoot);
    const ProtectedLabels protectedLabels = ProtectedLabels::read(systemRoot);
    // The labels stay refused either way; the note only where macOS's own services could be: a
    // root without a System folder (a Linux one) has none that could not be read.
    std::error_code error;
    // Only a definite "not found" counts as absent; a status that fails for another reason keeps
    // the note. The link itself is examined, so a dangling one counts as present.
    const bool hasSystemServices =
        fs::symlink_status(systemRoot / "System", error).type() != fs::file_type::not_found;
    if (const auto& detail = protectedLabels.incompleteDetail(); detail && hasSystemServices)
        scan.launchctlLocked = LaunchctlRefusal::incomplete(*detail).message();

    // The domain is part of the key, so the same label in two domains is no duplicate.
    const auto keyOf = [uid](const LaunchItem& item) { return item.domain(uid).name() + "/" + item.label; };
    std::map<std::string, int> labelCounts;
    // Files that could not be read are left out of the count: one readable and one unreadable file
    // with the same label give 1, and neither is marked. Two readable ones give 2, and both are.
    for (const LaunchItem& item : items)
        if (!item.readError) ++labelCounts[keyOf(item)];

    // After one time-out the other jobs of that domain are not asked about, so a domain that does
    // not respond costs one wait rather than one per item. Their answer stays empty.
    std::unordered_set<std::string> timedOutDomains;
    std::map<std::string, std::optional<std::map<std::string, bool>>> overridesByDomain;
    for (const LaunchItem& item : items) {
        const bool duplicate = !item.readError && labelCounts[keyOf(item)] >= 2;
        // With unknown ownership and no override state, canSwitch and stopsJob are both false for
        // such an item.
        if (!protectedLabels.passes(item)) {
            scan.backgroundItems.emplace_back(item, std::nullopt, JobOwnership::unknown(), duplicate,
                                              protectedLabels, std::nullopt);
            continue;
        }
        const LaunchDomain domain = item.domain(uid);
        const std::string domainName = domain.name();

        std::optional<LoadedJob> answer;
        if (!timedOutDomains.contains(domainName)) {
            const LoadedJobRead read = system.readLoadedJob(item.label, domain);
            if (read.kind == LoadedJobRead::Kind::timedOut)
                timedOutDomains.insert(domainName);
            else
                answer = read.job;
        }

        auto overrides = overridesByDomain.find(domainName);
        // A failed read is stored as well, so it is not repeated for the next item of the domain.
        if (overrides == overridesByDomain.end())
            overrides = overridesByDomain.emplace(domainName, system.launchOverrides(domain)).first;
        std::optional<bool> disabled;
        // Three outcomes: unset when the overrides could not be read, false when they were read
        // but do not name the label, otherwise the recorded value.
        if (overrides->second) {
            const auto found = overrides->second->find(item.label);
            disabled = found != overrides->second->end() && found->second;
        }
        scan.backgroundItems.emplace_back(item, disabled, item.ownership(answer), duplicate, protectedLabels,
                                          item.expectation(answer));
    }
}

void addAppExtensions(ExtensionsScan& scan, ExtensionSystem& system) {
    const auto listed = system.appExtensions();
    if (!listed) {
        scan.appExtensionsUnreadable = true;
        return;
    }
    std::set<std::string> seen;
    for (const AppExtension& extension : *listed) {
        // The first listing of a bundle ID is kept and later ones are dropped.
        if (extension.isApple() || !seen.insert(extension.bundleID).second) continue;
        scan.appExtensions.push_back(extension);
    }
    // Holds the canonical texts next to the extension so the sort does not compute them again at
    // each comparison.
    struct Keyed {
        std::string key;
        std::string name;
        AppExtension extension;
    };
    std::vector<Keyed> keyed;
    for (AppExtension& extension : scan.appExtensions) {
        const std::string& key = extension.parentName ? *extension.parentName : extension.displayName;
        // Braced initialisers run left to right, so both texts are built before the extension,
        // which key refers into, is moved away.
        keyed.push_back({UnicodeText::canonical(key), UnicodeText::canonical(extension.displayName),
                         std::move(extension)});
    }
    // Extensions are grouped by parent name, or by their own name without a parent, then ordered
    // by display name. Full ties keep the order of the listing.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    // The elements left here have been moved from, so they are dropped before the sorted ones are
    // put back.
    scan.appExtensions.clear();
    for (Keyed& entry : keyed)
        scan.appExtensions.push_back(std::move(entry.extension));
}

} // namespace

ExtensionsScan ExtensionScanner::scan(const fs::path& home, const fs::path& systemRoot,
                                      ExtensionSystem& system, std::uint32_t uid) {
    ExtensionsScan scan;
    addLoginItems(scan, system);
    addBackgroundItems(scan, home, systemRoot, system, uid);
    addAppExtensions(scan, system);
    scan.plugins = PluginScanner::scan(home, systemRoot);
    return scan;
}

ExtensionsScan ExtensionScanner::scan(const fs::path& home, const fs::path& systemRoot,
                                      ExtensionSystem& system) {
    // Takes the real user id of the process, which decides the launchd domain of per-user items.
    return scan(home, systemRoot, system, static_cast<std::uint32_t>(::getuid()));
}

} // namespace kestrane

/*
 * Carries a confirmed selection from re-check to removal. perform reads the process facts once,
 * builds one scanner and one set of protected data from them and the selection, then sends each
 * category through the same steps: re-check, finder's plan, tool test, app test. What survives
 * collects in three lists, for the ordinary removal, the system removal and the finders' own work,
 * and these are worked off only after the last category was sorted. What is held back lands in
 * leftAlone instead. The lookups by id at the top decide which path a category takes.
 */
#include "engine/junk/CleanupRun.h"

#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/junk/JunkScanner.h"
#include "engine/junk/ProtectedCacheData.h"
#include "engine/junk/RootPatterns.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

namespace kestrane {

namespace fs = std::filesystem;

const JunkRule* CleanupRun::rule(const std::vector<JunkRule>& rules, const std::string& id) {
    const auto found =
        std::find_if(rules.begin(), rules.end(), [&](const JunkRule& r) { return r.id == id; });
    // Points into the caller's vector, so the result is valid only while that vector lives
    // unchanged.
    return found == rules.end() ? nullptr : &*found;
}

const JunkFinder* CleanupRun::finder(const std::vector<JunkFinder>& finders, const std::string& id) {
    const auto found =
        std::find_if(finders.begin(), finders.end(), [&](const JunkFinder& f) { return f.id() == id; });
    return found == finders.end() ? nullptr : &*found;
}

// Looks no further than the first rule with the id: if that one has another target, a later
// children rule under the same id is not found and the result is null.
const JunkRule* CleanupRun::childrenRule(const std::vector<JunkRule>& rules, const std::string& id) {
    const JunkRule* first = rule(rules, id);
    return first && first->target == JunkRule::Target::childrenOfRoots ? first : nullptr;
}

bool CleanupRun::isProtectedHomeCategory(const std::vector<JunkRule>& rules,
                                         const std::vector<JunkFinder>& finders, const std::string& id) {
    if (finder(finders, id) || childrenRule(rules, id)) return false;
    // Any rule with the id counts here, not just the first: a system rule followed by a home rule
    // still makes the category a protected one.
    return std::any_of(rules.begin(), rules.end(), [&](const JunkRule& r) {
        return r.id == id && r.location == JunkRule::Location::home;
    });
}

std::vector<std::string> CleanupRun::appsBlocking(const std::vector<JunkRule>& rules,
                                                  const ScanCategory& category,
                                                  const std::set<std::string>& running) {
    const JunkRule* first = rule(rules, category.id());
    // An id without a rule gives an empty list, which blocks nothing.
    return first ? first->blockingApps(running) : std::vector<std::string>{};
}

namespace {

// The process facts a selection needs, read only as far as it needs them, one reading after the
// other.
struct ProcessFacts {
    // The defaults are present but empty sets, meaning nothing had to be read. An empty optional
    // is different: perform takes missing commands as processes that could not be read.
    std::optional<std::set<std::string>> updating = std::set<std::string>{};
    std::optional<PathsInUse> inUse = PathsInUse{};
    std::optional<std::set<std::string>> commands = std::set<std::string>{};
};

ProcessFacts processFacts(const CleanupRun::Selection& selection, const CleanupRun::Inputs& inputs) {
    const auto& rules = inputs.rules;
    ProcessFacts facts;
    // Only a children rule's re-check goes through the scanner that takes these two readings, so a
    // selection without one skips both probes.
    const bool needsScanFacts =
        std::any_of(selection.begin(), selection.end(), [&](const CleanupRun::Chosen& chosen) {
            return CleanupRun::childrenRule(rules, chosen.category.id()) != nullptr;
        });
    if (needsScanFacts) {
        facts.updating = inputs.probes.updatingApps();
        facts.inUse = inputs.probes.pathsInUse();
    }
    const bool needsCommands =
        std::any_of(selection.begin(), selection.end(), [&](const CleanupRun::Chosen& chosen) {
            return std::any_of(rules.begin(), rules.end(), [&](const JunkRule& r) {
                return r.id == chosen.category.id() && !r.requiresClosedTools.empty();
            });
        });
    if (needsCommands) facts.commands = inputs.probes.runningCommands();
    return facts;
}

// The data kept inside the caches that the protected home categories' items may reach into;
// nothing when no such item is chosen.
std::optional<ProtectedCacheData> protectedDataFor(const CleanupRun::Selection& selection,
                                                   const CleanupRun::Inputs& inputs) {
    // Candidates are gathered over all chosen protected categories first, so the protected data is
    // built once per run and not once per category.
    std::vector<fs::path> protectedCandidates;
    for (const auto& chosen : selection)
        if (CleanupRun::isProtectedHomeCategory(inputs.rules, inputs.finders, chosen.category.id()))
            for (const auto& item : chosen.items)
                protectedCandidates.push_back(item.url());
    if (protectedCandidates.empty()) return std::nullopt;
    return ProtectedCacheData::now(protectedCandidates, inputs.context.places().home);
}

using StillOffered = std::function<bool(const fs::path&)>;

// Whether an item of the category is still offered now; empty when its items are not asked again.
StillOffered stillOfferedTest(const ScanCategory& category, const CleanupRun::Inputs& inputs,
                              const JunkScanner& recheckScanner,
                              const std::optional<ProtectedCacheData>& protectedData) {
    const auto& rules = inputs.rules;
    const ScanPlaces& places = inputs.context.places();
    const JunkFinder* ownFinder = CleanupRun::finder(inputs.finders, category.id());
    StillOffered stillOffered;
    // The first match wins: a finder's own re-check, then the children rule, then the protected
    // data. A finder without a re-check and without a rule of its id matches none, so the returned
    // function stays empty.
    if (ownFinder && ownFinder->recheck()) {
        stillOffered = ownFinder->recheck()(*inputs.context);
    } else if (const JunkRule* children = CleanupRun::childrenRule(rules, category.id())) {
        stillOffered = recheckScanner.offeredNow(*children, ProtectedCacheData(places.home));
    } else if (protectedData && CleanupRun::isProtectedHomeCategory(rules, inputs.finders, category.id())) {
        // Captures a copy of the data, so the test does not depend on the lifetime of the caller's
        // optional.
        stillOffered = [data = *protectedData](const fs::path& url) { return data.allows(url); };
    }
    // A rule's item is still offered only while its way from the rule's base holds no link
    // (the children rules' re-check asks that itself).
    if (const JunkRule* own = CleanupRun::rule(rules, category.id());
        own && !ownFinder && !CleanupRun::childrenRule(rules, category.id())) {
        const fs::path base = own->location == JunkRule::Location::home ? places.home : places.systemRoot;
        // The capture moves the earlier test into the new one before the assignment replaces it.
        // For a system rule there is no earlier test, so the link test decides alone; otherwise
        // both must pass, and a path reached through a link is refused without asking the second.
        stillOffered = [base, also = std::move(stillOffered)](const fs::path& url) {
            return RootPatterns::reachedWithoutLinks(url, base) && (!also || also(url));
        };
    }
    return stillOffered;
}

// Keeps the items still offered and counts the others. Each item is asked once, so the count
// reported and what is removed always agree.
std::int64_t keepStillOffered(std::vector<ScanItem>& items, const StillOffered& stillOffered) {
    std::int64_t changed = 0;
    // An empty function means no re-check: all items stay and zero is reported. Calling it would
    // throw std::bad_function_call.
    if (!stillOffered) return changed;
    std::vector<ScanItem> kept;
    for (const auto& item : items) {
        if (stillOffered(item.url()))
            kept.push_back(item);
        else
            ++changed;
    }
    // With five items of which two are refused, the caller's list shrinks to three and the result
    // is 2.
    items = std::move(kept);
    return changed;
}

} // namespace

CleanupRun::Outcome CleanupRun::perform(const Selection& selection,
                                        const std::optional<std::string>& confirmedSystemCommand,
                                        const Inputs& inputs) {
    Outcome outcome;
    // Nothing chosen: no process is read, nothing is removed and no history is
    // written.
    if (selection.empty()) return outcome;

    const auto& rules = inputs.rules;
    const auto& finders = inputs.finders;
    const ScanContext& context = *inputs.context;
    const ScanPlaces& places = inputs.context.places();

    // Must come before the scanner, which receives these facts in its constructor.
    const ProcessFacts facts = processFacts(selection, inputs);
    // The running commands serve only the tool test below, not the re-check.
    const JunkScanner recheckScanner(places.home, places.systemRoot, std::chrono::system_clock::now(),
                                     inputs.runningApps, facts.updating, inputs.runningAppNames, facts.inUse,
                                     std::set<std::string>{});
    const std::optional<ProtectedCacheData> protectedData = protectedDataFor(selection, inputs);

    std::vector<ScanItem> forTrash;
    std::vector<ScanItem> systemItems;
    std::vector<std::pair<JunkFinder::Perform, std::vector<ScanItem>>> finderWork;

    for (const auto& chosen : selection) {
        const ScanCategory& category = chosen.category;
        const std::string& title = category.title();
        // A working copy: the selection is const, while the steps below shrink or replace this
        // list.
        std::vector<ScanItem> items = chosen.items;
        const JunkFinder* ownFinder = finder(finders, category.id());

        const auto stillOffered = stillOfferedTest(category, inputs, recheckScanner, protectedData);
        // Runs ahead of the tool and app tests, so one category can be reported twice: with two of
        // five items changed and a tool running, leftAlone gets an entry with count 2 and then a
        // stillRunning entry.
        std::int64_t changed = keepStillOffered(items, stillOffered);
        // The finder plans only with items that passed the re-check. What it finds changed adds to
        // the same count, so two refused before and one here are reported as 3.
        if (!items.empty() && ownFinder && ownFinder->removal()) {
            JunkFinder::PlannedRemoval planned = ownFinder->removal()(context, items);
            changed += static_cast<std::int64_t>(planned.changed.size());
            items = std::move(planned.items);
        }
        // Reported before the empty check, so a category whose items have all changed still shows
        // up in the outcome.
        if (changed > 0)
            outcome.leftAlone.push_back({title, LeftAlone::Reason::changedSinceScan, changed, {}});
        if (items.empty()) continue;

        // Work a finder performs itself leaves the loop here, so neither the tool and app tests
        // nor the choice between the two removal lists applies to it.
        if (ownFinder && ownFinder->perform) {
            finderWork.emplace_back(ownFinder->perform, std::move(items));
            continue;
        }

        if (const JunkRule* first = rule(rules, category.id())) {
            // Tools come before apps and end the category's turn, so one blocked by both reports
            // only its tools. A non-empty answer without readable commands is reported as
            // processesUnreadable, with no names.
            const auto tools = first->blockingTools(facts.commands);
            if (!tools.empty()) {
                if (facts.commands)
                    outcome.leftAlone.push_back({title, LeftAlone::Reason::stillRunning, 0, tools});
                else
                    outcome.leftAlone.push_back({title, LeftAlone::Reason::processesUnreadable, 0, {}});
                continue;
            }
        }
        // Uses the set of running apps handed in with the inputs; it is not read again here.
        const auto apps = appsBlocking(rules, category, inputs.runningApps);
        if (!apps.empty()) {
            outcome.leftAlone.push_back({title, LeftAlone::Reason::stillRunning, 0, apps});
            continue;
        }

        // Items of different categories share these two lists, in selection order; from here on
        // only the list tells whether they need administrator rights.
        auto& target = category.requiresAdmin() ? systemItems : forTrash;
        target.insert(target.end(), items.begin(), items.end());
    }

    // One call of the removal routine for everything left; it has nothing to do
    // when all was set aside.
    if (!forTrash.empty() || !systemItems.empty()) {
        ScanContextRemoval::Request request;
        request.items = std::move(forTrash);
        request.systemItems = std::move(systemItems);
        request.area = inputs.area;
        request.confirmedSystemCommand = confirmedSystemCommand;
        outcome.result = ScanContextRemoval::remove(context, request);
    }
    // Runs after the shared removal, in selection order. When that removal was skipped, the
    // results merge into a default CleanupResult.
    for (const auto& [perform, items] : finderWork)
        outcome.result.merge(perform(context, items));
    return outcome;
}

} // namespace kestrane

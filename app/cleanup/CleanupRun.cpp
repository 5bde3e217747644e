/*
 * Carries out a clean-up over the chosen categories and reports what was removed and what was left
 * alone. perform gathers the process facts the selection calls for, then takes the categories one
 * by one: their items are asked again whether they may still go, and the survivors are tested
 * against running tools and apps unless a finder does its own removal. What passes is sorted into
 * Trash, system or finder work, and removal starts only after the last category has been sorted.
 * The small lookups over rules and finders decide which tests a category gets.
 */
#include "app/cleanup/CleanupRun.h"

#include "app/cleanup/CleanupTexts.h"
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/junk/JunkScanner.h"
#include "engine/junk/ProtectedCacheData.h"
#include "engine/junk/RootPatterns.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

namespace kestrane::ui {

namespace fs = std::filesystem;

namespace {

QStringList texts(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& name : names)
        out << QString::fromStdString(name);
    return out;
}

} // namespace

// The first rule with the id wins when several share it. The pointer leads into the caller's
// vector, so it holds only while that vector lives and is not changed; null means no rule has the
// id.
const JunkRule* CleanupRun::rule(const std::vector<JunkRule>& rules, const std::string& id) {
    const auto found =
        std::find_if(rules.begin(), rules.end(), [&](const JunkRule& r) { return r.id == id; });
    return found == rules.end() ? nullptr : &*found;
}

const JunkFinder* CleanupRun::finder(const std::vector<JunkFinder>& finders, const std::string& id) {
    const auto found =
        std::find_if(finders.begin(), finders.end(), [&](const JunkFinder& f) { return f.id() == id; });
    return found == finders.end() ? nullptr : &*found;
}

// Only the first rule with the id is looked at: if its target is something else the answer is
// null, even when a later rule of the same id targets the children of its roots.
const JunkRule* CleanupRun::childrenRule(const std::vector<JunkRule>& rules, const std::string& id) {
    const JunkRule* first = rule(rules, id);
    return first && first->target == JunkRule::Target::childrenOfRoots ? first : nullptr;
}

// A category with a finder or a children rule is ruled out first. After that, one home rule among
// those sharing the id is enough, wherever it stands in the list.
bool CleanupRun::isProtectedHomeCategory(const std::vector<JunkRule>& rules,
                                         const std::vector<JunkFinder>& finders, const std::string& id) {
    if (finder(finders, id) || childrenRule(rules, id)) return false;
    return std::any_of(rules.begin(), rules.end(), [&](const JunkRule& r) {
        return r.id == id && r.location == JunkRule::Location::home;
    });
}

// Without a rule nothing blocks here, so a category known only to a finder passes.
std::vector<std::string> CleanupRun::appsBlocking(const std::vector<JunkRule>& rules,
                                                  const ScanCategory& category,
                                                  const std::set<std::string>& running) {
    const JunkRule* first = rule(rules, category.id());
    return first ? first->blockingApps(running) : std::vector<std::string>{};
}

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

    // Process facts, only as far as the selection needs them, one reading after
    // the other.
    const bool needsScanFacts = std::any_of(selection.begin(), selection.end(), [&](const Chosen& chosen) {
        return childrenRule(rules, chosen.category.id()) != nullptr;
    });
    std::optional<std::set<std::string>> updating = std::set<std::string>{};
    std::optional<std::vector<std::string>> inUse = std::vector<std::string>{};
    if (needsScanFacts) {
        updating = inputs.probes.updatingApps();
        inUse = inputs.probes.pathsInUse();
    }
    const bool needsCommands = std::any_of(selection.begin(), selection.end(), [&](const Chosen& chosen) {
        return std::any_of(rules.begin(), rules.end(), [&](const JunkRule& r) {
            return r.id == chosen.category.id() && !r.requiresClosedTools.empty();
        });
    });
    // Starts as an empty set, not as nullopt: further down a missing value is reported as
    // unreadable processes, while an empty set says that no command is running. The probe is
    // skipped when no chosen category has a rule that requires closed tools.
    std::optional<std::set<std::string>> commands = std::set<std::string>{};
    if (needsCommands) commands = inputs.probes.runningCommands();

    // The running commands serve only the tool test below, not the re-check.
    const JunkScanner recheckScanner(context.home, context.systemRoot, std::chrono::system_clock::now(),
                                     inputs.runningApps, updating, inputs.runningAppNames, inUse,
                                     std::set<std::string>{});

    // Candidates of all such categories are collected first, so that one reading of the protected
    // data serves them together. They come from the chosen items before any re-check has thinned
    // them out.
    std::vector<fs::path> protectedCandidates;
    for (const auto& chosen : selection)
        if (isProtectedHomeCategory(rules, finders, chosen.category.id()))
            for (const auto& item : chosen.items)
                protectedCandidates.push_back(item.url());
    std::optional<ProtectedCacheData> protectedData;
    if (!protectedCandidates.empty())
        protectedData = ProtectedCacheData::now(protectedCandidates, context.home);

    std::vector<ScanItem> forTrash;
    std::vector<ScanItem> systemItems;
    std::vector<std::pair<JunkFinder::Perform, std::vector<ScanItem>>> finderWork;

    for (const auto& chosen : selection) {
        const ScanCategory& category = chosen.category;
        const QString title = QString::fromStdString(category.title());
        // A copy, since the list shrinks in the steps below while the selection stays as it was
        // passed in.
        std::vector<ScanItem> items = chosen.items;
        const JunkFinder* ownFinder = finder(finders, category.id());

        std::function<bool(const fs::path&)> stillOffered;
        // The first source that fits supplies the test: the finder's own re-check, then the
        // children rule's scan, then the protected data read above. A finder without a re-check
        // still falls through to the children rule. When none fits, stillOffered stays empty for
        // now.
        if (ownFinder && ownFinder->recheck()) {
            stillOffered = ownFinder->recheck()(context);
        } else if (const JunkRule* children = childrenRule(rules, category.id())) {
            stillOffered = recheckScanner.offeredNow(*children, ProtectedCacheData(context.home));
        } else if (protectedData && isProtectedHomeCategory(rules, finders, category.id())) {
            stillOffered = [data = *protectedData](const fs::path& url) { return data.allows(url); };
        }
        // A rule's item is still offered only while its way from the rule's base holds no link
        // (the children rules' re-check asks that itself).
        if (const JunkRule* own = rule(rules, category.id());
            own && !ownFinder && !childrenRule(rules, category.id())) {
            const fs::path base =
                own->location == JunkRule::Location::home ? context.home : context.systemRoot;
            // The earlier test moves into the new closure before stillOffered is overwritten, so
            // both tests apply and the closure does not end up calling itself. The link test runs
            // first; where no earlier test was set, also is empty and the link test decides alone.
            stillOffered = [base, also = std::move(stillOffered)](const fs::path& url) {
                return RootPatterns::reachedWithoutLinks(url, base) && (!also || also(url));
            };
        }

        // Each item is asked once, so the count in the text and what is removed
        // always agree.
        std::int64_t changed = 0;
        if (stillOffered) {
            std::vector<ScanItem> kept;
            for (const auto& item : items) {
                if (stillOffered(item.url()))
                    kept.push_back(item);
                else
                    ++changed;
            }
            items = std::move(kept);
        }
        // The finder's plan replaces the list, and what it reports as changed joins the same
        // count. If 2 of 5 items failed the test above and the plan reports 1 more, the note
        // speaks of 3.
        if (!items.empty() && ownFinder && ownFinder->removal()) {
            JunkFinder::PlannedRemoval planned = ownFinder->removal()(context, items);
            changed += static_cast<std::int64_t>(planned.changed.size());
            items = std::move(planned.items);
        }
        // Noted before the empty check, so a category whose items have all changed still gets its
        // line.
        if (changed > 0) outcome.skipped << CleanupTexts::changedSinceScan(title, changed);
        if (items.empty()) continue;

        // Set aside until the removal routine has run; the tool and app tests below do not apply
        // to this category.
        if (ownFinder && ownFinder->perform) {
            finderWork.emplace_back(ownFinder->perform, std::move(items));
            continue;
        }

        if (const JunkRule* first = rule(rules, category.id())) {
            const auto tools = first->blockingTools(commands);
            if (!tools.empty()) {
                // blockingTools can name tools even when the commands could not be read. They are
                // then not known to be running, so the other text is used.
                outcome.skipped << (commands ? CleanupTexts::stillRunning(title, texts(tools))
                                             : CleanupTexts::processesUnreadable(title));
                continue;
            }
        }
        // Reached only when no tool blocks, so a category held up by both gets a note that names
        // just the tools.
        const auto apps = appsBlocking(rules, category, inputs.runningApps);
        if (!apps.empty()) {
            outcome.skipped << CleanupTexts::stillRunning(title, texts(apps));
            continue;
        }

        // A reference, so the insert fills the shared list itself and items of several categories
        // gather there.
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
        // This assigns the whole result, so it has to come before the finder results are merged;
        // the other way round they would be lost.
        outcome.result = ScanContextRemoval::remove(context, request);
    }
    for (const auto& [perform, items] : finderWork)
        outcome.result.merge(perform(context, items));
    return outcome;
}

} // namespace kestrane::ui

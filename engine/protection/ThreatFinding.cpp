/*
 * Turns single scan findings into groups per file and works out what a removal deletes, leaves to
 * the user or stops. Each finding derives its own targets from its kind, path and launch items; a
 * group merges those of its findings without duplicates. The removal plan splits the merged list
 * by the safety policy first and only then picks launch jobs and identities, because both are
 * looked up in the finished removable list. Results follow the order in which findings came in,
 * except where launch items are sorted.
 */
#include "engine/protection/ThreatFinding.h"

#include "engine/foundation/UnicodeText.h"

#include <algorithm>
#include <fmt/format.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

bool isSignature(const ThreatFinding& finding) {
    return std::holds_alternative<ThreatFinding::Signature>(finding.kind);
}

// The linear search keeps first-come order, which a set would lose. Paths are compared component
// by component as written, without resolving anything, so "/a/b" and "/a/./b" stay two entries.
void appendOnce(std::vector<fs::path>& list, const fs::path& url) {
    if (std::find(list.begin(), list.end(), url) == list.end()) list.push_back(url);
}

} // namespace

bool ThreatFinding::isThreat() const {
    return std::holds_alternative<Signature>(kind) || std::holds_alternative<SuspiciousPersistence>(kind);
}

std::string ThreatFinding::id() const {
    std::string text = url.string() + "|";
    if (const auto* signature = std::get_if<Signature>(&kind)) {
        text += "signature";
        // The rule's length precedes its name so that a colon inside a name cannot shift the
        // border to the description: rule "a:b" with "c" gives ":3:a:b:c", rule "a" with "b:c"
        // gives ":1:a:b:c".
        for (const auto& match : signature->matches)
            text += fmt::format(":{}:{}:{}", match.rule.size(), match.rule, match.description);
    } else if (const auto* persistence = std::get_if<SuspiciousPersistence>(&kind)) {
        text += "suspiciousPersistence:" + persistence->reason;
    } else if (std::holds_alternative<UnsignedLaunchItem>(kind)) {
        text += "unsignedLaunchItem";
    } else {
        text += "hiddenLaunchItem";
    }
    return text;
}

std::optional<fs::path> ThreatFinding::outermostApp(const fs::path& file) {
    fs::path bundle;
    // Walking down from the root makes the first match the outermost one:
    // "/Applications/A.app/Contents/B.app/x" yields "/Applications/A.app", and B.app is never
    // reached.
    for (auto part = file.begin(); part != file.end(); ++part) {
        bundle /= *part;
        const std::string name = part->string();
        // The length test must come first: for a name under four characters the subtraction would
        // wrap around and substr would throw.
        if (name.size() < 4 || UnicodeText::lower(name.substr(name.size() - 4)) != ".app") continue;
        // The bundle itself has no containing app.
        if (std::next(part) == file.end()) return std::nullopt;
        return bundle;
    }
    return std::nullopt;
}

std::vector<fs::path> ThreatFinding::removalTargets() const {
    if (!isThreat()) return {};
    // A program at "/Applications/A.app/Contents/MacOS/a" is removed as the whole
    // "/Applications/A.app", while "/tmp/x" stands for itself. This entry comes before the
    // property lists.
    std::vector<fs::path> targets{outermostApp(url).value_or(url)};
    for (const auto& item : launchItems)
        appendOnce(targets, item.url);
    return targets;
}

std::vector<ThreatGroup> ThreatGroup::grouping(const std::vector<ThreatFinding>& findings) {
    std::vector<ThreatGroup> groups;
    for (const auto& finding : findings) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const ThreatGroup& g) { return g.url == finding.url; });
        if (group == groups.end()) {
            groups.push_back({finding.url, {}});
            // push_back may move the whole vector, which invalidates the iterator from the search,
            // so it is taken anew before use.
            group = std::prev(groups.end());
        }
        group->findings.push_back(finding);
    }
    // Done once all findings are in. The stable partition keeps the scan's order within the rule
    // matches and within the rest.
    for (auto& group : groups)
        std::stable_partition(group.findings.begin(), group.findings.end(), isSignature);
    return groups;
}

bool ThreatGroup::isThreat() const {
    return std::any_of(findings.begin(), findings.end(), [](const ThreatFinding& f) { return f.isThreat(); });
}

std::vector<LaunchItem> ThreatGroup::launchItems() const {
    std::vector<LaunchItem> items;
    // Goes through hints as well as threats, so the result can hold items whose property list is
    // not among the removal targets.
    for (const auto& finding : findings)
        for (const auto& item : finding.launchItems)
            if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    // The path breaks ties between equal labels, so the order does not depend on which finding
    // brought an item first.
    std::stable_sort(items.begin(), items.end(), [](const LaunchItem& a, const LaunchItem& b) {
        if (a.label != b.label) return a.label < b.label;
        return a.url.string() < b.url.string();
    });
    return items;
}

std::vector<std::string> ThreatGroup::startedBy() const {
    const auto items = launchItems();
    std::vector<std::string> lines;
    for (const auto& item : items) {
        // The count includes the item itself, so 1 means the label is unique in its scope. Two
        // files with the same label and scope give 2, and both lines then name their file.
        const auto namesake = std::count_if(items.begin(), items.end(), [&](const LaunchItem& other) {
            return other.label == item.label && other.scope == item.scope;
        });
        if (namesake > 1)
            lines.push_back(fmt::format("Gestartet von {} ({}, Datei {})", item.label, title(item.scope),
                                        item.url.filename().string()));
        else
            lines.push_back(fmt::format("Gestartet von {} ({})", item.label, title(item.scope)));
    }
    return lines;
}

std::vector<fs::path> ThreatGroup::removalTargets() const {
    std::vector<fs::path> targets;
    // Hints add nothing here, so a group made up of hints alone has an empty list and therefore an
    // empty removal plan.
    for (const auto& finding : findings)
        for (const auto& target : finding.removalTargets())
            appendOnce(targets, target);
    return targets;
}

std::vector<fs::path> ThreatGroup::removable(const SafetyPolicy& policy) const {
    std::vector<fs::path> accepted;
    for (const auto& target : removalTargets())
        if (policy.canRemove(target)) accepted.push_back(target);
    return accepted;
}

ThreatGroup::RemovalPlan ThreatGroup::removalPlan(const SafetyPolicy& policy,
                                                  const ProtectedLabels& protectedLabels) const {
    RemovalPlan plan;
    // Each target goes into exactly one of the two lists, in target order. Everything below
    // searches `removable`, so this split has to be complete first.
    for (const auto& target : removalTargets())
        (policy.canRemove(target) ? plan.removable : plan.manual).push_back(target);
    // Only a job whose own property list goes is stopped, and never one the protected labels
    // keep from launchctl (an incomplete list keeps every one).
    for (const auto& item : launchItems())
        if (std::find(plan.removable.begin(), plan.removable.end(), item.url) != plan.removable.end() &&
            protectedLabels.passes(item))
            plan.stopped.push_back(item);
    // Looks at the plan's own list instead of asking the policy again, so an identity is recorded
    // only for a path that is really in the plan.
    const auto removable = [&](const fs::path& target) {
        return std::find(plan.removable.begin(), plan.removable.end(), target) != plan.removable.end();
    };
    // emplace never overwrites, so the first identity met for a path stays. For a threat inside an
    // app the target is the app, so normally the app's identity is recorded and not the file's.
    for (const auto& finding : findings) {
        if (finding.identity && removable(finding.url))
            plan.identities.emplace(finding.url, *finding.identity);
        if (const auto app = ThreatFinding::outermostApp(finding.url);
            app && finding.appIdentity && removable(*app))
            plan.identities.emplace(*app, *finding.appIdentity);
        for (const auto& item : finding.launchItems)
            if (item.fileID && removable(item.url))
                plan.identities.emplace(item.url, ItemIdentity{*item.fileID, {}});
    }
    return plan;
}

} // namespace kestrane

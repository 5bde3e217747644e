#pragma once

#include "engine/cleanup/HeldContext.h"
#include "engine/foundation/AppArea.h"
#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/JunkRule.h"
#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"
#include "engine/junk/JunkFinder.h"
#include "engine/junk/ProcessProbes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// A part of a chosen category that a clean-up left alone, and why; the screens word it.
struct LeftAlone {
    enum class Reason {
        // `count` items are in use or no longer what the scan found.
        changedSinceScan,
        // Tools or apps the category needs closed still run: `running`, in the rule's order.
        stillRunning,
        // The category waits for tools to close, but the running processes could not be read.
        processesUnreadable,
    };
    // The category's title.
    std::string title;
    Reason reason = Reason::changedSinceScan;
    std::int64_t count = 0;
    std::vector<std::string> running;
    friend bool operator==(const LeftAlone&, const LeftAlone&) = default;
};

// The work of one confirmed clean-up: reads the process facts the selection
// needs, re-checks each category's items against the disk, sets aside what
// finders remove themselves and what running tools or apps block, removes the
// rest in one call of the removal routine and lets the finders remove their
// own. Touches no model: everything comes in as copies. Blocks; run it off the
// GUI thread.
struct CleanupRun {
    // One confirmed category with the items chosen in it, in the category's
    // order.
    struct Chosen {
        ScanCategory category;
        std::vector<ScanItem> items;
    };
    using Selection = std::vector<Chosen>;

    struct Inputs {
        std::vector<JunkRule> rules;
        std::vector<JunkFinder> finders;
        // Shared with the model that started the run; never changed.
        HeldContext context;
        AppArea area;
        std::set<std::string> runningApps;
        std::set<std::string> runningAppNames;
        ProcessProbes probes;
    };

    struct Outcome {
        CleanupResult result;
        // Each part of a category that was left alone, in selection order.
        std::vector<LeftAlone> leftAlone;
    };

    static Outcome perform(const Selection& selection,
                           const std::optional<std::string>& confirmedSystemCommand, const Inputs& inputs);

    // The first rule or finder with the id; null when there is none.
    static const JunkRule* rule(const std::vector<JunkRule>& rules, const std::string& id);
    static const JunkFinder* finder(const std::vector<JunkFinder>& finders, const std::string& id);
    // The first rule with the id, when it offers the children of its roots.
    static const JunkRule* childrenRule(const std::vector<JunkRule>& rules, const std::string& id);
    // No finder and no children rule, but a home rule with the id: its items may
    // reach into data kept inside the caches.
    static bool isProtectedHomeCategory(const std::vector<JunkRule>& rules,
                                        const std::vector<JunkFinder>& finders, const std::string& id);
    // Names of the running apps the category's rule needs closed, sorted; none
    // for a finder's category.
    static std::vector<std::string> appsBlocking(const std::vector<JunkRule>& rules,
                                                 const ScanCategory& category,
                                                 const std::set<std::string>& running);
};

} // namespace kestrane

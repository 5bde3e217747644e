#pragma once

#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

class ScanContext;

// One special finder, wrapped so that the clean-up can scan, re-check, expand and remove its
// findings like those of the rule scanner. A value of closures; every closure may be called from
// any thread. The first five members are fixed at construction; perform, describes and
// inVezodEdav may be set by the code that builds the finder.
class JunkFinder {
public:
    // Whether an item may still be removed right now.
    using Predicate = std::function<bool(const std::filesystem::path&)>;
    using Title = std::function<std::string()>;
    // Runs the finder over a context; a requested stop gives the category without items.
    using Scan = std::function<ScanCategory(const ScanContext&, std::stop_token)>;
    // Builds the re-check predicate for one clean-up (called once per clean-up, not per item).
    using Recheck = std::function<Predicate(const ScanContext&)>;
    // What a finder's removal takes for the chosen items, and which chosen items it can no longer take.
    struct PlannedRemoval {
        std::vector<ScanItem> items;
        // Chosen items the finder no longer finds as scanned: the clean-up reports them as changed
        // since the scan instead of dropping them without a word.
        std::vector<std::filesystem::path> changed;
    };
    // The chosen items -> the items actually removed.
    using Removal = std::function<PlannedRemoval(const ScanContext&, const std::vector<ScanItem>&)>;
    // The finder's own removal routine, used instead of the common one.
    using Perform = std::function<CleanupResult(const ScanContext&, const std::vector<ScanItem>&)>;
    // An extra paragraph for the confirmation of a removal of these items.
    using Describes = std::function<std::string(const std::vector<ScanItem>&)>;

    // The stored scan cuts every category around the data kept inside caches; the stored re-check
    // is never empty: without a given re-check only that protection applies.
    JunkFinder(std::string id, Title title, Scan scan, Recheck recheck = {}, Removal removal = {});

    // Identifier of the finder and of the category its scan returns.
    const std::string& id() const { return id_; }
    // The display title, looked up on each call.
    std::string title() const { return title_(); }
    const Scan& scan() const { return scan_; }
    const Recheck& recheck() const { return recheck_; }
    // Empty: the chosen items themselves are removed.
    const Removal& removal() const { return removal_; }

    // Empty: the items go through the common removal routine of the scan context.
    Perform perform = {};
    Describes describes = {};
    // Special finders take part in Vezod Edav runs unless they are built to stay out.
    bool inVezodEdav = true;

    // The registry: the special finders of the suite in their fixed order, built anew on every call.
    static std::vector<JunkFinder> all();

private:
    std::string id_;
    Title title_;
    Scan scan_;
    Recheck recheck_;
    Removal removal_;
};

} // namespace kestrane

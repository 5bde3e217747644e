#include "engine/junk/JunkFinder.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/junk/ProtectedCacheData.h"
#include "engine/junk/SpecialFinders.h"

namespace kestrane {

JunkFinder::JunkFinder(std::string id, Title title, Scan scan, Recheck recheck, Removal removal)
    : id_(std::move(id)), title_(std::move(title)), removal_(std::move(removal)) {
    // Every finder's findings come out cut around the data kept inside caches.
    scan_ = [scan = std::move(scan)](const ScanContext& context, std::stop_token stop) {
        return ProtectedCacheData::split(scan(context, stop), context.home);
    };
    // The finder's own predicate is taken once per clean-up; the protection applies on top.
    recheck_ = [recheck = std::move(recheck)](const ScanContext& context) {
        Predicate offeredBy = recheck ? recheck(context) : Predicate{};
        return ProtectedCacheData::recheck(context.home, std::move(offeredBy));
    };
}

std::vector<JunkFinder> JunkFinder::all() {
    return SpecialFinders::all();
}

} // namespace kestrane

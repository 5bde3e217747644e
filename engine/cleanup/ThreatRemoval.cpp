#include "engine/cleanup/ThreatRemoval.h"

#include "engine/foundation/FileSizer.h"

namespace kestrane {

ScanContextRemoval::Request ThreatRemoval::request(const ScanPlaces& places,
                                                   const ThreatGroup::RemovalPlan& plan) {
    ScanContextRemoval::Request request;
    request.area = AppArea::protection;
    for (const auto& url : plan.removable) {
        ScanItem item(url, FileSizer::allocatedSize(url, places.home, 0).value_or(0));
        // A file the scan read itself goes only while it is still that file.
        if (const auto found = plan.identities.find(url); found != plan.identities.end())
            item = item.withIdentity(found->second);
        request.items.push_back(std::move(item));
    }
    if (!plan.removable.empty()) request.subject = plan.removable.front().filename().string();
    // Launchd is asked again when the stop is due: only a job it runs from this very file stops.
    for (const auto& item : plan.stopped)
        request.stopping.push_back(PromisedStop{item, std::nullopt});
    return request;
}

CleanupResult ThreatRemoval::remove(const HeldContext& context, const ThreatGroup& group,
                                    const ProtectedLabels& protectedLabels) {
    const ScanPlaces& places = context.places();
    return ScanContextRemoval::remove(*context,
                                      request(places, group.removalPlan(places.policy(), protectedLabels)));
}

} // namespace kestrane

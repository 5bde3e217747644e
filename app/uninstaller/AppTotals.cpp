#include "app/uninstaller/AppTotals.h"

#include "app/uninstaller/AppListing.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverSnapshot.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kestrane::ui {

// One measurement: what it reads, copied off the GUI thread's listing, and its own stop.
struct AppTotals::Measuring {
    std::stop_source stop;
    LeftoverFinder finder;
    std::vector<InstalledApp> apps;
    std::set<std::string> bundleIDs;
    std::map<std::filesystem::path, std::string> locations;
    std::shared_ptr<const AppCatalog::NamesakeIndex> namesakes;
    std::shared_ptr<const LeftoverSnapshot> snapshot;
    std::function<void()> stored;
};

AppTotals::~AppTotals() {
    if (sizing_) sizing_->request_stop();
}

std::int64_t AppTotals::of(const InstalledApp& app) const {
    const auto found = sizes_.find(app.bundleID);
    return found != sizes_.end() ? found->second : app.size;
}

void AppTotals::clear() {
    if (sizing_) sizing_->request_stop();
    sizing_.reset();
    sizes_.clear();
}

void AppTotals::measure(LeftoverFinder finder, std::vector<InstalledApp> apps, const AppListing& listing,
                        Post post, std::function<void()> stored) {
    clear();
    auto measuring = std::make_shared<Measuring>();
    measuring->finder = std::move(finder);
    measuring->apps = std::move(apps);
    measuring->bundleIDs = listing.bundleIDs;
    measuring->locations = listing.locations;
    measuring->namesakes = listing.namesakes;
    measuring->snapshot = listing.snapshot;
    measuring->stored = std::move(stored);
    sizing_ = std::make_shared<std::stop_source>(measuring->stop);
    runDetached([this, post = std::move(post), measuring] { measureAll(this, post, measuring); });
}

// On a worker: one snapshot of the searched folders for all apps, their searches on several
// threads, and the totals handed over in batches, so the GUI thread stores and shows many at once
// instead of taking one queued call per app.
void AppTotals::measureAll(AppTotals* totals, const Post& post, const std::shared_ptr<Measuring>& measuring) {
    const std::stop_token stop = measuring->stop.get_token();
    if (!measuring->snapshot)
        measuring->snapshot =
            std::make_shared<const LeftoverSnapshot>(LeftoverSnapshot::take(measuring->finder, stop));
    const LeftoverSnapshot& snapshot = *measuring->snapshot;
    const int workers = ConcurrentWork::workers();
    // Apps per delivery; the searches of one run side by side without a barrier between them.
    constexpr int perWorker = 8;
    const std::size_t batch = static_cast<std::size_t>(workers) * perWorker;
    using Sum = std::optional<std::pair<std::string, std::int64_t>>;
    auto measure = [&](const InstalledApp& app) -> Sum {
        try {
            const auto copies = AppCatalog::copies(app, measuring->locations);
            const auto namesakes =
                measuring->namesakes ? AppCatalog::namesakes(app, *measuring->namesakes) : decltype(copies){};
            const auto found =
                measuring->finder.leftovers(app, measuring->bundleIDs, copies, namesakes, stop, &snapshot);
            if (stop.stop_requested()) return std::nullopt;
            return std::pair(app.bundleID, total(app, found));
        } catch (...) {
            // An app whose search failed keeps its bundle size.
            return std::nullopt;
        }
    };
    for (std::size_t start = 0; start < measuring->apps.size() && !stop.stop_requested(); start += batch) {
        const auto end = measuring->apps.begin() +
                         static_cast<std::ptrdiff_t>(std::min(start + batch, measuring->apps.size()));
        const std::vector<InstalledApp> part(measuring->apps.begin() + static_cast<std::ptrdiff_t>(start),
                                             end);
        auto sums = concurrentMap(part, workers, perWorker, measure, stop);
        if (!sums) return;
        // The totals are only touched in the posted closure, which is dropped with their owner.
        post([totals, measuring, sums = std::move(*sums)] {
            if (measuring->stop.stop_requested()) return;
            for (const Sum& sum : sums)
                if (sum) totals->sizes_[sum->first] = sum->second;
            if (measuring->stored) measuring->stored();
        });
    }
}

std::int64_t AppTotals::total(const InstalledApp& app, const std::vector<Leftover>& leftovers) {
    std::int64_t sum = app.size;
    for (const Leftover& leftover : leftovers)
        if (leftover.isPreselected()) sum += leftover.item.size();
    return sum;
}

} // namespace kestrane::ui

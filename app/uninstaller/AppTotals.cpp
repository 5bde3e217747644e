#include "app/uninstaller/AppTotals.h"

#include "app/uninstaller/AppListing.h"
#include "engine/foundation/ConcurrentMap.h"
#include "engine/foundation/ConcurrentWork.h"
#include "engine/uninstaller/AppCatalog.h"
#include "engine/uninstaller/LeftoverSnapshot.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

namespace kestrane::ui {

// One measurement: what it reads, copied off the GUI thread's listing, and its own stop.
struct AppTotals::Measuring {
    std::stop_source stop;
    LeftoverFinder finder;
    std::vector<InstalledApp> apps;
    std::optional<LeftoverFinder::InstalledIDs> bundleIDs;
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
    measuring->bundleIDs.emplace(listing.bundleIDs);
    measuring->locations = listing.locations;
    measuring->namesakes = listing.namesakes;
    measuring->snapshot = listing.snapshot;
    measuring->stored = std::move(stored);
    sizing_ = std::make_shared<std::stop_source>(measuring->stop);
    runDetached([this, post = std::move(post), measuring] { measureAll(this, post, measuring); });
}

// On a worker: one snapshot of the searched folders for all apps, their searches on several
// threads, and the totals handed over in batches, so the GUI thread stores and shows many at once
// instead of taking one queued call per app. The workers run through all apps without waiting for
// one another between batches; the apps of one batch share one check of the snapshot against the
// disk, made when the batch's first search starts, instead of each search checking every folder.
void AppTotals::measureAll(AppTotals* totals, const Post& post, const std::shared_ptr<Measuring>& measuring) {
    const std::stop_token stop = measuring->stop.get_token();
    if (!measuring->snapshot)
        measuring->snapshot =
            std::make_shared<const LeftoverSnapshot>(LeftoverSnapshot::take(measuring->finder, stop));
    const std::vector<InstalledApp>& apps = measuring->apps;
    const int workers = ConcurrentWork::workers();
    // Apps per delivery.
    constexpr int perWorker = 8;
    const std::size_t batch = static_cast<std::size_t>(workers) * perWorker;
    using Sum = std::optional<std::pair<std::string, std::int64_t>>;
    std::mutex lock;
    std::vector<std::shared_ptr<const LeftoverSnapshot>> checked((apps.size() + batch - 1) / batch);
    std::vector<Sum> ready;
    // The totals are only touched in the posted closure, which is dropped with their owner.
    const auto deliver = [&] {
        post([totals, measuring, sums = std::exchange(ready, {})] {
            if (measuring->stop.stop_requested()) return;
            for (const Sum& sum : sums)
                if (sum) totals->sizes_[sum->first] = sum->second;
            if (measuring->stored) measuring->stored();
        });
    };
    // Whether the app was measured; the totals themselves go out with the deliveries.
    const auto measure = [&](std::size_t index) -> bool {
        if (stop.stop_requested()) return false;
        std::shared_ptr<const LeftoverSnapshot> snapshot;
        {
            std::lock_guard held(lock);
            std::shared_ptr<const LeftoverSnapshot>& check = checked[index / batch];
            if (!check) check = std::make_shared<const LeftoverSnapshot>(measuring->snapshot->checked());
            snapshot = check;
        }
        Sum sum;
        try {
            const InstalledApp& app = apps[index];
            const auto copies = AppCatalog::copies(app, measuring->locations);
            const auto namesakes =
                measuring->namesakes ? AppCatalog::namesakes(app, *measuring->namesakes) : decltype(copies){};
            const auto found = measuring->finder.leftovers(app, *measuring->bundleIDs, copies, namesakes,
                                                           stop, snapshot.get());
            if (!stop.stop_requested()) sum = std::pair(app.bundleID, total(app, found));
        } catch (...) {
            // An app whose search failed keeps its bundle size.
        }
        const bool measured = sum.has_value();
        std::lock_guard held(lock);
        ready.push_back(std::move(sum));
        if (ready.size() >= batch && !stop.stop_requested()) deliver();
        return measured;
    };
    std::vector<std::size_t> indices(apps.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    // One run over every app: once stopped, the apps left are passed over.
    const auto sums = concurrentMap(indices, workers, measure, stop);
    if (sums && !ready.empty()) deliver();
}

std::int64_t AppTotals::total(const InstalledApp& app, const std::vector<Leftover>& leftovers) {
    std::int64_t sum = app.size;
    for (const Leftover& leftover : leftovers)
        if (leftover.isPreselected()) sum += leftover.item.size();
    return sum;
}

} // namespace kestrane::ui

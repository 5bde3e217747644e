#pragma once

#include "engine/foundation/InstalledApp.h"
#include "engine/uninstaller/Leftover.h"
#include "engine/uninstaller/LeftoverFinder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane::ui {

struct AppListing;

// The totals the app list shows: each app's bundle size plus its preselected leftovers. One
// measurement covers every listed app on workers and hands the totals over in batches; a new
// measurement stops the last one, so totals of an earlier load are never stored.
class AppTotals {
public:
    // Brings a closure to the GUI thread; dropped once the owner is gone.
    using Post = std::function<void(std::function<void()>)>;

    AppTotals() = default;
    AppTotals(const AppTotals&) = delete;
    AppTotals& operator=(const AppTotals&) = delete;
    ~AppTotals();

    const std::map<std::string, std::int64_t>& sizes() const { return sizes_; }
    // The measured total, else the bundle size.
    std::int64_t of(const InstalledApp& app) const;
    void set(const std::string& bundleID, std::int64_t size) { sizes_[bundleID] = size; }
    // Stops a running measurement and forgets every total.
    void clear();
    // Measures `apps` over the listing (and its snapshot, else one of its own) on a worker. Each
    // batch is stored on the GUI thread, which `stored` then hears of.
    void measure(LeftoverFinder finder, std::vector<InstalledApp> apps, const AppListing& listing, Post post,
                 std::function<void()> stored);

    // The app's bundle size plus its preselected leftovers.
    static std::int64_t total(const InstalledApp& app, const std::vector<Leftover>& leftovers);

private:
    struct Measuring;
    static void measureAll(AppTotals* totals, const Post& post, const std::shared_ptr<Measuring>& measuring);

    std::map<std::string, std::int64_t> sizes_;
    std::shared_ptr<std::stop_source> sizing_;
};

} // namespace kestrane::ui

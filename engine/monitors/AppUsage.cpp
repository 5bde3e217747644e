/*
 * Picks the rows that rank highest by one measure and decides whether an app may be offered for
 * quitting.
 */
#include "engine/monitors/AppUsage.h"

namespace kestrane {

std::vector<AppUsage> AppUsage::top(const std::vector<AppUsage>& usages, Measure by, std::size_t count) {
    std::vector<std::pair<double, const AppUsage*>> ranked;
    for (const AppUsage& usage : usages) {
        std::optional<double> key;
        // An unknown share and one below the floor both leave the key empty, so such a row is left
        // out, not ranked as zero.
        if (by == Measure::cpu && usage.cpuPercent && *usage.cpuPercent >= 0.1) key = usage.cpuPercent;
        if (by == Measure::memory && usage.memoryBytes >= 1000000)
            key = static_cast<double>(usage.memoryBytes);
        if (by == Measure::energy && usage.watts && *usage.watts >= 0.01) key = usage.watts;
        if (key) ranked.emplace_back(*key, &usage);
    }
    // The rows are sorted through pointers into `usages`; only the chosen ones are copied below.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second->name < b.second->name;
    });
    std::vector<AppUsage> result;
    for (std::size_t i = 0; i < ranked.size() && i < count; ++i)
        result.push_back(*ranked[i].second);
    return result;
}

bool AppUsage::offersQuit(const std::filesystem::path& bundle, bool isRegularApp,
                          const std::filesystem::path& own) {
    if (!isRegularApp) return false;
    const std::string text = CanonicalPath::of(bundle);
    if (text == CanonicalPath::of(own)) return false;
    // The trailing slashes limit the match to what lies inside these folders.
    return !text.starts_with("/System/Library/") && !text.starts_with("/Library/Apple/");
}

} // namespace kestrane

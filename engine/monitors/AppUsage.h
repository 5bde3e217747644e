#pragma once

#include "engine/foundation/CanonicalPath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The usage of one app bundle over the last sampling interval. The processor share and the power
// are absent without a previous sample to compare with; the power also where the system keeps no
// energy count for processes (never 0 for "unknown").
struct AppUsage {
    enum class Measure { cpu, memory, energy };

    std::filesystem::path bundle; // the outermost app bundle; the row's identity
    std::string name;             // the bundle's file name without its extension
    std::optional<double> cpuPercent;
    std::uint64_t memoryBytes = 0;
    std::optional<double> watts;

    bool operator==(const AppUsage&) const = default;

    // The rows ranking highest by the measure, at most `count`: only rows that reach the measure's
    // floor (0.1 %, 1,000,000 bytes, 0.01 W), highest first, equal keys by name.
    static std::vector<AppUsage> top(const std::vector<AppUsage>& usages, Measure by, std::size_t count);
    // Whether the screen may offer to quit the app: a regular app other than the suite itself and
    // not one of the system's own.
    static bool offersQuit(const std::filesystem::path& bundle, bool isRegularApp,
                           const std::filesystem::path& own);

    // The running items of the bundle that are regular apps, in order.
    template <typename Item>
    static std::vector<Item>
    toQuit(const std::vector<Item>& running, const std::filesystem::path& bundle,
           const std::function<std::optional<std::filesystem::path>(const Item&)>& url,
           const std::function<bool(const Item&)>& isRegular) {
        std::vector<Item> kept;
        const std::string wanted = CanonicalPath::of(bundle);
        std::copy_if(running.begin(), running.end(), std::back_inserter(kept), [&](const Item& item) {
            const auto at = url(item);
            return at && CanonicalPath::of(*at) == wanted && isRegular(item);
        });
        return kept;
    }
};

} // namespace kestrane

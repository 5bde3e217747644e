/*
 * Converts app areas to and from their raw text, driven by one table that pairs each case with its
 * value. The list of cases, both lookups, the JSON conversion and the deep-link parser all rest on
 * that table, so they cannot disagree about a name.
 */
#include "engine/foundation/AppArea.h"

#include "platform/Error.h"
#include "shared/widgets/WidgetLink.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kestrane {

namespace {

// The order here becomes the order of allCases(). A table with too few entries would still
// compile: the remaining pairs would hold the first case with an empty text, and an empty raw
// value would then be found as that case.
constexpr std::array<std::pair<AppArea, std::string_view>, 17> rawValues{{
    {AppArea::vezodEdav, "vezodEdav"},
    {AppArea::systemJunk, "systemJunk"},
    {AppArea::uninstaller, "uninstaller"},
    {AppArea::zidivIred, "zidivIred"},
    {AppArea::storage, "storage"},
    {AppArea::largeFiles, "largeFiles"},
    {AppArea::cloudOffload, "cloudOffload"},
    {AppArea::duplicates, "duplicates"},
    {AppArea::updates, "updates"},
    {AppArea::performance, "performance"},
    {AppArea::extensions, "extensions"},
    {AppArea::health, "health"},
    {AppArea::keepAwake, "keepAwake"},
    {AppArea::privacy, "privacy"},
    {AppArea::protection, "protection"},
    {AppArea::tools, "tools"},
    {AppArea::history, "history"},
}};

} // namespace

const std::array<AppArea, 17>& AppAreas::allCases() {
    // Filled once, on first use; the language makes this initialisation thread-safe.
    static const std::array<AppArea, 17> cases = [] {
        std::array<AppArea, 17> out{};
        std::transform(rawValues.begin(), rawValues.end(), out.begin(),
                       [](const auto& p) { return p.first; });
        return out;
    }();
    return cases;
}

const std::vector<AppArea>& AppAreas::available() {
    static const std::vector<AppArea> areas(allCases().begin(), allCases().end());
    return areas;
}

std::string_view toString(AppArea area) {
    for (const auto& [value, raw] : rawValues)
        if (value == area) return raw;
    // Reached only for a value that is not in the table, such as one cast from an integer.
    return {};
}

std::optional<AppArea> appAreaFromString(std::string_view rawValue) {
    for (const auto& [value, raw] : rawValues)
        if (raw == rawValue) return value;
    return std::nullopt;
}

bool isAvailable(AppArea area) {
    const auto& areas = AppAreas::available();
    return std::find(areas.begin(), areas.end(), area) != areas.end();
}

std::optional<AppArea> appAreaFromWidgetLink(std::string_view url, std::string_view scheme) {
    const std::optional<std::string> name = WidgetLink::area(url, scheme);
    if (!name) return std::nullopt;
    const std::optional<AppArea> area = appAreaFromString(*name);
    if (!area || !isAvailable(*area)) return std::nullopt;
    return area;
}

void to_json(nlohmann::json& json, AppArea area) {
    json = std::string(toString(area));
}

void from_json(const nlohmann::json& json, AppArea& area) {
    const auto raw = json.get<std::string>();
    const std::optional<AppArea> found = appAreaFromString(raw);
    // Throws before the assignment, so the caller's area keeps its old value.
    if (!found) throw Error("Unbekannter Bereich „" + raw + "“.");
    area = *found;
}

} // namespace kestrane

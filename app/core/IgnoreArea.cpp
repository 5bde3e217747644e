/*
 * Holds the fixed facts about the ignorable areas in one table and answers the lookups from it.
 * Conversions, titles and app areas come from a linear search of that table, and the lists of
 * areas are built by walking it in order. The stored ignore list depends on the raw values here,
 * so changing one makes saved entries of that area undecodable.
 */
#include "app/core/IgnoreArea.h"

#include <algorithm>

namespace kestrane {

namespace {

struct IgnoreAreaFacts {
    IgnoreArea area;
    std::string_view rawValue;
    std::string_view title;
    AppArea appArea;
};

// The row order is the order of both allCases() and available(). A new area needs a row here and
// the array size raised here and in allCases().
constexpr std::array<IgnoreAreaFacts, 7> ignoreAreaFacts{{
    {IgnoreArea::systemJunk, "systemJunk", "Systemmüll", AppArea::systemJunk},
    {IgnoreArea::uninstaller, "uninstaller", "Deinstallation", AppArea::uninstaller},
    {IgnoreArea::largeFiles, "largeFiles", "Große Dateien", AppArea::largeFiles},
    {IgnoreArea::duplicates, "duplicates", "Duplikate", AppArea::duplicates},
    // Similar photos live on the duplicates screen.
    {IgnoreArea::similarPhotos, "similarPhotos", "Ähnliche Fotos", AppArea::duplicates},
    {IgnoreArea::updates, "updates", "Updates", AppArea::updates},
    {IgnoreArea::protection, "protection", "Schutz", AppArea::protection},
}};

const IgnoreAreaFacts& factsOf(IgnoreArea area) {
    const auto found = std::find_if(ignoreAreaFacts.begin(), ignoreAreaFacts.end(),
                                    [area](const IgnoreAreaFacts& f) { return f.area == area; });
    // A value without a row gets the first row, systemJunk, so the returned reference is valid for
    // any input.
    return found != ignoreAreaFacts.end() ? *found : ignoreAreaFacts.front();
}

} // namespace

const std::array<IgnoreArea, 7>& IgnoreAreas::allCases() {
    static const std::array<IgnoreArea, 7> cases = [] {
        std::array<IgnoreArea, 7> out{};
        std::transform(ignoreAreaFacts.begin(), ignoreAreaFacts.end(), out.begin(),
                       [](const auto& f) { return f.area; });
        return out;
    }();
    return cases;
}

// Several areas may share one app area: given just AppArea::duplicates, the result is duplicates
// followed by similarPhotos.
std::vector<IgnoreArea> IgnoreAreas::available(const std::vector<AppArea>& availableAreas) {
    std::vector<IgnoreArea> out;
    for (const IgnoreAreaFacts& f : ignoreAreaFacts)
        if (std::find(availableAreas.begin(), availableAreas.end(), f.appArea) != availableAreas.end())
            out.push_back(f.area);
    return out;
}

const std::vector<IgnoreArea>& IgnoreAreas::available() {
    // Computed on the first call and kept for the life of the process.
    static const std::vector<IgnoreArea> areas = available(AppAreas::available());
    return areas;
}

std::string_view toString(IgnoreArea area) {
    return factsOf(area).rawValue;
}

std::optional<IgnoreArea> ignoreAreaFromString(std::string_view rawValue) {
    for (const IgnoreAreaFacts& f : ignoreAreaFacts)
        if (f.rawValue == rawValue) return f.area;
    return std::nullopt;
}

std::string_view title(IgnoreArea area) {
    return factsOf(area).title;
}

AppArea appArea(IgnoreArea area) {
    return factsOf(area).appArea;
}

} // namespace kestrane

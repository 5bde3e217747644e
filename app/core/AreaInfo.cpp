/*
 * Answers what each area of the app is called, which symbol it carries and where it stands in the
 * sidebar. Titles and symbols come from one constant table, while the sidebar has a separate
 * definition that is filtered down to the available areas. The symbol list is drawn from the same
 * table and also serves as the list of names symbolFile accepts.
 */
#include "app/core/AreaInfo.h"

#include <algorithm>
#include <array>

namespace kestrane {

namespace {

// The views point at string literals, so titles and symbols handed out stay valid for the whole
// run.
struct AreaFacts {
    AppArea area;
    std::string_view title;
    std::string_view symbol;
};

// In case order, like every per-area table.
constexpr std::array<AreaFacts, 17> facts{{
    {AppArea::vezodEdav, "Vezod Edav", "sparkles"},
    {AppArea::systemJunk, "Systemmüll", "trash.circle"},
    {AppArea::uninstaller, "Deinstallation", "app.badge.checkmark"},
    {AppArea::zidivIred, "Zidiv Ired", "chart.pie"},
    {AppArea::storage, "Speicherverlauf", "chart.line.uptrend.xyaxis"},
    {AppArea::largeFiles, "Große Dateien", "doc.badge.ellipsis"},
    {AppArea::cloudOffload, "iCloud lokal freigeben", "icloud"},
    {AppArea::duplicates, "Duplikate", "square.on.square"},
    {AppArea::updates, "Updates", "arrow.down.app"},
    {AppArea::performance, "Wartung", "speedometer"},
    {AppArea::extensions, "Erweiterungen", "puzzlepiece.extension"},
    {AppArea::health, "Zustand", "heart.text.square"},
    {AppArea::keepAwake, "Wach halten", "cup.and.heat.waves"},
    {AppArea::privacy, "Privatsphäre", "hand.raised"},
    {AppArea::protection, "Schutz", "checkmark.shield"},
    {AppArea::tools, "Werkzeuge", "wrench.and.screwdriver"},
    {AppArea::history, "Verlauf", "clock.arrow.circlepath"},
}};

// An area without a row gets the facts of the first row instead of an error, so a new area needs
// its row here to show its own title.
const AreaFacts& factsOf(AppArea area) {
    const auto found =
        std::find_if(facts.begin(), facts.end(), [area](const AreaFacts& f) { return f.area == area; });
    return found != facts.end() ? *found : facts.front();
}

} // namespace

std::string_view AreaInfo::title(AppArea area) {
    return factsOf(area).title;
}

std::string_view AreaInfo::symbol(AppArea area) {
    return factsOf(area).symbol;
}

// Order and grouping come from the definition; the order of available plays no part. With only
// history and duplicates available, the result is "Aufräumen" holding duplicates, then an untitled
// group holding history. An area that the definition does not list cannot appear.
std::vector<AreaInfo::SidebarGroup> AreaInfo::sidebarGroups(const std::vector<AppArea>& available) {
    // The sidebar's own order, not the case order: "Schützen" before "Pflegen", protection first.
    static const std::vector<SidebarGroup> definition{
        {std::nullopt, {AppArea::vezodEdav}},
        {"Aufräumen",
         {AppArea::systemJunk, AppArea::uninstaller, AppArea::zidivIred, AppArea::storage,
          AppArea::largeFiles, AppArea::cloudOffload, AppArea::duplicates}},
        {"Schützen", {AppArea::protection, AppArea::privacy}},
        {"Pflegen",
         {AppArea::updates, AppArea::performance, AppArea::extensions, AppArea::health, AppArea::keepAwake}},
        {std::nullopt, {AppArea::tools, AppArea::history}},
    };
    std::vector<SidebarGroup> groups;
    for (const SidebarGroup& group : definition) {
        SidebarGroup kept{group.title, {}};
        std::copy_if(group.modules.begin(), group.modules.end(), std::back_inserter(kept.modules),
                     [&](AppArea area) {
                         return std::find(available.begin(), available.end(), area) != available.end();
                     });
        // Groups left without an area are dropped, so no heading stands over nothing.
        if (!kept.modules.empty()) groups.push_back(std::move(kept));
    }
    return groups;
}

// Filtered once at the first call and kept, so a later change in the available areas would not
// show here.
const std::vector<AreaInfo::SidebarGroup>& AreaInfo::sidebarGroups() {
    static const std::vector<SidebarGroup> groups = sidebarGroups(AppAreas::available());
    return groups;
}

// The 17 table symbols in table order plus the failure symbol, 18 names in all, built at the first
// call.
const std::vector<std::string_view>& AreaInfo::symbols() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const AreaFacts& f : facts)
            out.push_back(f.symbol);
        out.push_back(failureSymbol);
        return out;
    }();
    return names;
}

std::optional<std::filesystem::path> AreaInfo::symbolFile(std::string_view symbol,
                                                          const std::filesystem::path& resources) {
    const auto& names = symbols();
    // Only names from the list ever become part of a path, so text such as "../x" yields nullopt.
    if (std::find(names.begin(), names.end(), symbol) == names.end()) return std::nullopt;
    // The ending is appended as text because the names contain dots: replace_extension would turn
    // "chart.pie" into "chart.svg". Whether the file exists is not checked.
    return resources / symbolFolder / (std::string(symbol) + ".svg");
}

} // namespace kestrane

/*
 * Holds the catalog of widgets and the names of their kinds and families. The catalog is the
 * central table: kindFromString searches it, describe returns its rows, and supports checks a
 * row's family list. A new kind therefore needs both a name in toString and a row in the catalog.
 */
#include "widgets/providers/WidgetKind.h"

#include <algorithm>

namespace kestrane::widgets {

std::string_view toString(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::small:
        return "small";
    case WidgetFamily::medium:
        return "medium";
    case WidgetFamily::large:
        return "large";
    }
    return "small";
}

std::optional<WidgetFamily> familyFromString(std::string_view text) {
    // Tries each family's own name, so the match is exact: "medium" is found, "Medium" is not.
    for (const auto family : {WidgetFamily::small, WidgetFamily::medium, WidgetFamily::large})
        if (toString(family) == text) return family;
    return std::nullopt;
}

std::string_view toString(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::freeSpace:
        return "FreeSpace";
    case WidgetKind::keepAwake:
        return "KeepAwake";
    case WidgetKind::macState:
        return "MacState";
    case WidgetKind::overview:
        return "MacOverview";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets
    // compilers warn about a kind left out.
    return "FreeSpace";
}

std::optional<WidgetKind> kindFromString(std::string_view text) {
    // Goes through the catalog instead of a list of its own, so a kind without a row there cannot
    // be found by name.
    for (const auto& widget : widgetCatalog())
        if (toString(widget.kind) == text) return widget.kind;
    return std::nullopt;
}

bool WidgetDescription::supports(WidgetFamily family) const {
    return std::find(families.begin(), families.end(), family) != families.end();
}

const std::vector<WidgetDescription>& widgetCatalog() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. The order inside each family list matters, because the front one is the default and
    // no list may be empty.
    static const std::vector<WidgetDescription> catalog{
        {WidgetKind::freeSpace,
         "Freier Speicher",
         "Der freie Platz auf deinem Startvolume und deine letzte Aufräumaktion mit Kestrane.",
         {WidgetFamily::small, WidgetFamily::medium},
         WidgetArea::vezodEdav},
        {WidgetKind::keepAwake,
         "Wach halten",
         "Ob dein Mac gerade wach bleibt und wie lange noch.",
         {WidgetFamily::small, WidgetFamily::medium},
         WidgetArea::keepAwake},
        {WidgetKind::macState,
         "Zustand",
         "Speicherdruck, Akku und die Zeit seit dem letzten Neustart.",
         {WidgetFamily::small, WidgetFamily::medium},
         WidgetArea::health},
        {WidgetKind::overview,
         "Kestrane",
         "Speicher, Aufräumen, Wach halten und der Zustand deines Mac auf einen Blick.",
         {WidgetFamily::large},
         std::nullopt},
    };
    return catalog;
}

const WidgetDescription& describe(WidgetKind kind) {
    const auto& catalog = widgetCatalog();
    // The result is dereferenced directly, which relies on every kind having a row in the catalog.
    return *std::find_if(catalog.begin(), catalog.end(),
                         [kind](const auto& widget) { return widget.kind == kind; });
}

} // namespace kestrane::widgets

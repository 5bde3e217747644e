#pragma once

#include "widgets/providers/WidgetArea.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrane::widgets {

// The sizes a widget comes in: small 170 × 170, medium 364 × 170, large 364 × 382.
enum class WidgetFamily { small, medium, large };

std::string_view toString(WidgetFamily family);
std::optional<WidgetFamily> familyFromString(std::string_view text);

// The four widgets; the raw values are their identities.
enum class WidgetKind { freeSpace, keepAwake, macState, overview };

std::string_view toString(WidgetKind kind);
// An exact match of the raw value; anything else is no widget.
std::optional<WidgetKind> kindFromString(std::string_view text);

// What the gallery shows of a widget and where a click on its whole surface leads.
struct WidgetDescription {
    WidgetKind kind;
    std::string_view displayName;
    std::string_view description;
    std::vector<WidgetFamily> families; // the first is the one shown when none is asked for
    std::optional<WidgetArea> link;     // none: its sections link on their own

    bool supports(WidgetFamily family) const;
};

// The four widgets in the order the gallery lists them.
const std::vector<WidgetDescription>& widgetCatalog();
const WidgetDescription& describe(WidgetKind kind);

} // namespace kestrane::widgets

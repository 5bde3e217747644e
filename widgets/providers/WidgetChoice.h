#pragma once

#include "widgets/providers/WidgetKind.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::widgets {

// One widget to show, in one of its families.
struct WidgetChoice {
    WidgetKind kind;
    WidgetFamily family;

    // "KIND" (its first family) or "KIND:FAMILY", e.g. "FreeSpace:medium"; nothing for an unknown
    // kind or a family the widget does not come in.
    static std::optional<WidgetChoice> parse(std::string_view text);
    // The widgets a command line names; none named: all four in the gallery's order, each in its
    // first family. Nothing when one of them does not parse.
    static std::optional<std::vector<WidgetChoice>> list(const std::vector<std::string>& named);

    bool operator==(const WidgetChoice&) const = default;
};

} // namespace kestrane::widgets

/*
 * Turns command-line words into widget choices. parse checks a single word against the widget
 * catalog, and list applies it to each word or falls back to the catalog itself when there are
 * none.
 */
#include "widgets/providers/WidgetChoice.h"

namespace kestrane::widgets {

std::optional<WidgetChoice> WidgetChoice::parse(std::string_view text) {
    const auto colon = text.find(':');
    // Without a colon the position is npos, and substr then takes the whole text as the kind.
    const auto kind = kindFromString(text.substr(0, colon));
    if (!kind) return std::nullopt;
    const auto& widget = describe(*kind);
    if (colon == std::string_view::npos) return WidgetChoice{*kind, widget.families.front()};
    const auto family = familyFromString(text.substr(colon + 1));
    // "KeepAwake:large" names a real family but is refused, since that widget comes in small and
    // medium.
    if (!family || !widget.supports(*family)) return std::nullopt;
    return WidgetChoice{*kind, *family};
}

std::optional<std::vector<WidgetChoice>> WidgetChoice::list(const std::vector<std::string>& named) {
    std::vector<WidgetChoice> choices;
    if (named.empty()) {
        for (const auto& widget : widgetCatalog())
            choices.push_back({widget.kind, widget.families.front()});
        return choices;
    }
    for (const auto& text : named) {
        const auto choice = parse(text);
        if (!choice) return std::nullopt;
        choices.push_back(*choice);
    }
    return choices;
}

} // namespace kestrane::widgets

/*
 * Maps app areas to their names and back, and builds the deep link for an area from a program's
 * information file. readInformation supplies the JSON object in which areaUrl looks up the link
 * scheme.
 */
#include "widgets/providers/WidgetArea.h"

#include "platform/BoundedRead.h"
#include "shared/widgets/WidgetLink.h"

#include <nlohmann/json.hpp>

namespace kestrane::widgets {

std::string_view toString(WidgetArea area) {
    switch (area) {
    case WidgetArea::vezodEdav:
        return "vezodEdav";
    case WidgetArea::keepAwake:
        return "keepAwake";
    case WidgetArea::health:
        return "health";
    }
    return "vezodEdav";
}

std::optional<WidgetArea> areaFromString(std::string_view text) {
    // Compares against toString, so the spellings stand in one place; a new area must join this
    // list as well as the switch, or its name is not recognised.
    for (const auto area : {WidgetArea::vezodEdav, WidgetArea::keepAwake, WidgetArea::health})
        if (toString(area) == text) return area;
    return std::nullopt;
}

std::optional<std::string> areaUrl(WidgetArea area, const nlohmann::json& information) {
    if (!information.is_object()) return std::nullopt;
    const auto scheme = information.find(WidgetLink::schemeKey);
    // The type is checked first because get_ref throws when the value is not a string.
    if (scheme == information.end() || !scheme->is_string()) return std::nullopt;
    return WidgetLink::url(scheme->get_ref<const std::string&>(), toString(area));
}

nlohmann::json readInformation(const std::filesystem::path& file) {
    constexpr std::size_t largest = 64 * 1024;
    const auto bytes = BoundedRead::ofFile(file, true, largest).bytes;
    if (!bytes) return nlohmann::json::object();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends as the empty object below.
    auto information = nlohmann::json::parse(*bytes, nullptr, false);
    return information.is_object() ? information : nlohmann::json::object();
}

} // namespace kestrane::widgets

#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::widgets {

// The app areas a widget opens; the raw values are the app's own area names.
enum class WidgetArea { vezodEdav, keepAwake, health };

std::string_view toString(WidgetArea area);
// An exact, case-sensitive match; anything else is no area.
std::optional<WidgetArea> areaFromString(std::string_view text);

// The deep link into the app at `area`, with the scheme the program's information names under
// "KestraneURLScheme"; nothing when the key is missing, is not a text, or makes no link.
std::optional<std::string> areaUrl(WidgetArea area, const nlohmann::json& information);

// A program's information file ("Info.json" beside it), read bounded; an empty object when it is
// missing, not a regular file, too large or not a JSON object.
nlohmann::json readInformation(const std::filesystem::path& file);

} // namespace kestrane::widgets

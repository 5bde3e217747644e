#pragma once

#include "engine/foundation/CommandAction.h"
#include "engine/foundation/CommandPreview.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Turns what a command action's read-only preview printed into a measurement. The text comes
// from another program and is treated as hostile: pure functions, bounded work, never a throw;
// whatever cannot be read ends in a failed preview with a fixed text. Sums saturate.
namespace CommandPreviewParsers {

// Beyond this much output the JSON parsers answer "not readable" and the line parsers stop
// reading; real preview output is far smaller.
inline constexpr std::size_t outputLimit = 16 * 1024 * 1024;

// `docker system df --format '{{json .}}'`: stopped containers and build cache, as an upper bound.
CommandPreview dockerSystemDF(std::string_view output);
// `brew cleanup --dry-run`: the "Would remove:" lines, or the amount brew states itself.
CommandPreview brewCleanupDryRun(std::string_view output);
// `simctl list devices unavailable -j`: the simulators without an installed runtime.
CommandPreview simctlUnavailable(std::string_view output);
// `tart list --source oci --format json`: the cached templates, by digest where tart lists both.
CommandPreview tartOCIList(std::string_view output);
// `simctl list devices -j`, for the simulators chosen when the action was made: fails as soon as
// one of them was booted or used since `now` minus `days`.
CommandAction::ParsePreview simctlIdle(std::vector<std::string> udids, int days,
                                       std::chrono::system_clock::time_point now);
// `simctl runtime list -j`, for one runtime image.
CommandAction::ParsePreview simctlRuntime(std::string uuid);

// A size written with a decimal unit (TB, GB, MB, KB, B; any case), possibly followed by a remark
// in parentheses: "12.5MB (10%)" is 12,500,000. Binary units, negative numbers and amounts that do
// not fit give nothing.
std::optional<std::int64_t> decimalBytes(std::string_view text);
// The text shown when a preview command ended with a non-zero status.
std::string explainFailure(std::string_view output);
// The one JSON object between the first "{" and the last "}" of the text.
std::optional<nlohmann::json> jsonObject(std::string_view text);

} // namespace CommandPreviewParsers

} // namespace kestrane

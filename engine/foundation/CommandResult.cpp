/*
 * Words a command's outcome as one line and converts it to and from JSON.
 */
#include "engine/foundation/CommandResult.h"

#include "engine/foundation/UnicodeText.h"
#include "shared/suitefiles/JsonText.h"

#include <nlohmann/json.hpp>

namespace kestrane {

CommandResult::CommandResult(std::int32_t code, std::string text, bool simulated,
                             std::optional<std::string> noticeText)
    : exitCode(code), output(std::move(text)), isSimulated(simulated), notice(std::move(noticeText)) {}

std::string CommandResult::summary(std::string_view done) const {
    if (exitCode == 0) return notice ? std::string(done) + " " + *notice : std::string(done);
    // Reached only for a nonzero code, so `didStart` has no say in a success.
    if (!didStart && notice) return *notice;
    // Code 2, output "disk full" and notice "Retry" give "Fehlgeschlagen (Code 2): disk full
    // Retry"; empty trimmed output drops the colon too.
    std::string line = "Fehlgeschlagen (Code " + std::to_string(exitCode) + ")";
    if (const auto trimmed = UnicodeText::trimmed(output); !trimmed.empty()) line += ": " + trimmed;
    if (notice) line += " " + *notice;
    return line;
}

void to_json(nlohmann::json& json, const CommandResult& result) {
    json = nlohmann::json{{"exitCode", result.exitCode}, {"output", result.output}};
}

void from_json(const nlohmann::json& json, CommandResult& result) {
    // Assigning a newly built result also resets the fields JSON does not carry, whatever the
    // target held before.
    result = CommandResult(JsonText::Wire::int32(json, "exitCode"), JsonText::Wire::string(json, "output"));
}

} // namespace kestrane

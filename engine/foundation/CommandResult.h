#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// Exit code and output of one command, local or privileged. Only `exitCode` and `output` cross
// the process boundary to and from the privileged helper; a decoded result therefore always reads
// as started, not simulated and without notice.
struct CommandResult {
    // -1 for a refusal, a cancelled run, a command that could not start and a helper that did not answer.
    std::int32_t exitCode = 0;
    // Standard output and standard error as one text, or the refusal or error text.
    std::string output;
    // Nothing ran; the result was simulated.
    bool isSimulated = false;
    // Shown by the summary in place of the output when the command failed.
    std::optional<std::string> notice;
    // A producer that declines before starting anything sets this to false.
    bool didStart = true;

    CommandResult() = default;
    CommandResult(std::int32_t exitCode, std::string output, bool isSimulated = false,
                  std::optional<std::string> notice = std::nullopt);

    bool succeeded() const { return exitCode == 0; }

    // The one-line text shown under a task: `done` on success (with the notice after a blank),
    // the notice alone for a declined start, else "Fehlgeschlagen (Code N): output notice".
    std::string summary(std::string_view done) const;

    bool operator==(const CommandResult&) const = default;
};

// Exactly the keys "exitCode" (signed 32-bit) and "output". Decoding requires both, ignores any
// other key and fails for an exit code that is fractional or outside the signed 32-bit range.
void to_json(nlohmann::json& json, const CommandResult& result);
void from_json(const nlohmann::json& json, CommandResult& result);

} // namespace kestrane

#pragma once

#include "engine/foundation/CommandPreview.h"
#include "engine/foundation/CommandResult.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// One runnable developer or Homebrew command: a tool started directly with an argument vector,
// never through a shell.
struct CommandAction {
    // Complete argument lists to run now, the target's arguments first; nothing when the
    // arguments can no longer be worked out. Any thread.
    using ArgumentsNow = std::function<std::optional<std::vector<std::string>>()>;
    // Turns what the preview run printed into a measurement. Any thread.
    using ParsePreview = std::function<CommandPreview(const std::string& output)>;

    std::string id = {};
    std::string title = {};
    std::string detail = {};
    std::filesystem::path executable = {};
    // The complete argument list shown and previewed.
    std::vector<std::string> arguments = {};
    std::optional<std::vector<std::string>> previewArguments = std::nullopt;
    bool isPermanent = false;
    // The target's summary line.
    std::optional<std::string> target = std::nullopt;
    ArgumentsNow argumentsNow = {};
    // When present the action is shown but never previewed or run.
    std::optional<std::string> unavailableReason = std::nullopt;
    // Work the engine does itself instead of starting the executable (the executable is then
    // empty); what the confirmation shows says that no program runs.
    std::function<CommandResult(std::stop_token)> performs = {};
    ParsePreview parsePreview = {};

    // The executable's path and the arguments as one line for display and copying, each word
    // quoted for a shell where needed. A word that is no valid UTF-8 shows with U+FFFD.
    std::string commandLine() const;

    // Compares id, executable, arguments, preview arguments, permanence, target and unavailable
    // reason; texts and the closures take no part.
    bool operator==(const CommandAction& other) const;
};

} // namespace kestrane

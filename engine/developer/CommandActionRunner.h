#pragma once

#include "engine/foundation/CommandAction.h"
#include "engine/foundation/CommandPreview.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/ToolCommand.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// Carries out command actions: the tool is started directly with its argument vector and no
// input, and its output is collected. Holds nothing between calls; two calls start two processes.
class CommandActionRunner {
public:
    CommandActionRunner() = delete;

    // The environment a tool runs with: this process's own with Homebrew's quiet settings laid
    // over it (and its curl settings file in the private folder, when one is given).
    static std::map<std::string, std::string>
    environment(const std::optional<std::filesystem::path>& privateFolder = std::nullopt);

    // The tool prepared, not started: its argument vector as given (no shell, no quoting), the
    // environment above read now, no input. Where it works and what it prints stay the tool's.
    static ToolCommand process(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& privateFolder = std::nullopt);

    // Starts the preview run and reads what it printed; a run that failed is explained instead.
    // An unavailable action and one without a preview start nothing. Previews are read-only, so a
    // test process starts them wherever the tool lies. Blocks until the tool ended; never throws.
    static CommandPreview preview(const CommandAction& action,
                                  const std::optional<std::filesystem::path>& privateFolder = std::nullopt,
                                  std::stop_token stop = {});

    // Outside test processes every executable may run; inside one only executables below the
    // temporary folder.
    static bool mayRun(const std::filesystem::path& executable);

    // An action that is not run: exit code -1, empty output, the message as notice, not started.
    static CommandResult refused(const std::string& message);
    static const CommandResult& notRunSinceChanged();

    // The arguments to run now: the action's own, or the re-checked list when it is an ordered
    // subsequence of them; nothing otherwise.
    static std::optional<std::vector<std::string>> currentArguments(const CommandAction& action);

    // Blocks until the tool ended. An action the engine performs itself runs in a test process
    // only when the home folder lies below the temporary folder. Never throws.
    static CommandResult run(const CommandAction& action,
                             const std::optional<std::filesystem::path>& privateFolder = std::nullopt,
                             std::stop_token stop = {});
};

} // namespace kestrane

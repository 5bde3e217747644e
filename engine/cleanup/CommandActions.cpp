/*
 * Builds the command actions available for a scan context and forwards their previews and runs to
 * the runner. An action that carries an unavailableReason is answered here with that reason and
 * never reaches the runner. The environment, previews and runs all draw on the same private folder
 * lookup.
 */
#include "engine/cleanup/CommandActions.h"

#include "engine/cleanup/ScanContext.h"
#include "engine/developer/CommandActionCatalog.h"
#include "engine/developer/CommandActionRunner.h"

namespace kestrane {

std::vector<CommandAction> CommandActions::of(const ScanContext& context,
                                              const std::map<std::string, std::string>& environment,
                                              const DockerContext::LinkTarget& linkTarget) {
    // The clock and the selected developer directory are read on every call, so the returned list
    // reflects the moment it was built.
    return CommandActionCatalog::available(CommandActionCatalog::definitions(
        context.home, context.systemRoot, std::chrono::system_clock::now(),
        CommandActionCatalog::selectedDeveloperDirectory(context.systemRoot), environment, linkTarget));
}

namespace {

// Homebrew's curl settings file lives in the user's private temporary folder.
std::optional<std::filesystem::path> privateFolder() {
    return ScanContext::confstrFolder(ScanContext::darwinUserTempDir);
}

} // namespace

std::map<std::string, std::string> CommandActions::environment() {
    return CommandActionRunner::environment(privateFolder());
}

CommandPreview CommandActions::preview(const CommandAction& action, std::stop_token stop) {
    if (action.unavailableReason) return CommandPreview::failed(*action.unavailableReason);
    return CommandActionRunner::preview(action, privateFolder(), stop);
}

CommandResult CommandActions::run(const CommandAction& action, std::stop_token stop) {
    // The refusal is itself a CommandResult, so callers handle it like the outcome of a run.
    if (action.unavailableReason) return CommandActionRunner::refused(*action.unavailableReason);
    return CommandActionRunner::run(action, privateFolder(), stop);
}

} // namespace kestrane

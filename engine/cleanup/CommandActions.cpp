#include "engine/cleanup/CommandActions.h"

#include "engine/developer/CommandActionCatalog.h"
#include "engine/developer/CommandActionRunner.h"

namespace kestrane {

std::vector<CommandAction> CommandActions::of(const ScanContext& context,
                                              const std::map<std::string, std::string>& environment,
                                              const DockerContext::LinkTarget& linkTarget) {
    return CommandActionCatalog::available(CommandActionCatalog::definitions(
        context.home, context.systemRoot, std::chrono::system_clock::now(),
        CommandActionCatalog::selectedDeveloperDirectory(context.systemRoot), environment, linkTarget));
}

std::map<std::string, std::string> CommandActions::environment() {
    return CommandActionRunner::environment(ScanContext::confstrFolder(ScanContext::darwinUserTempDir));
}

CommandResult CommandActions::run(const CommandAction& action, std::stop_token stop) {
    if (action.unavailableReason) return CommandActionRunner::refused(*action.unavailableReason);
    return CommandActionRunner::run(action, stop);
}

} // namespace kestrane

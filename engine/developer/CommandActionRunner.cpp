/*
 * Turns a CommandAction into a finished result, either by starting its tool or by calling the
 * action's own function. Both preview and run prepare the tool through process and let
 * MaintenanceRunner execute it. Before a deletion, run passes two gates: mayRun holds a test
 * process back from programs outside the temporary folder, and currentArguments asks the action
 * for its up-to-date arguments and accepts nothing beyond what was shown.
 */
#include "engine/developer/CommandActionRunner.h"

#include "engine/developer/CommandPreviewParsers.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/UserHome.h"
#include "engine/homebrew/Homebrew.h"
#include "engine/privileged/MaintenanceRunner.h"

#include <system_error>

extern char** environ;

namespace kestrane {

namespace fs = std::filesystem;

std::map<std::string, std::string>
CommandActionRunner::environment(const std::optional<fs::path>& privateFolder) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // The first equals sign splits the entry, so "A=b=c" gives A the value "b=c". Entries
        // without a name or without an equals sign are skipped.
        if (equals == std::string::npos || equals == 0) continue;
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    // Where both hold a variable, Homebrew's value wins.
    for (const auto& [name, value] : Homebrew::environment(privateFolder))
        variables[name] = value;
    return variables;
}

ToolCommand CommandActionRunner::process(const fs::path& executable,
                                         const std::vector<std::string>& arguments,
                                         const std::optional<fs::path>& privateFolder) {
    // With /dev/null as input, a tool that asks a question reads end of file at once and does not
    // wait for an answer.
    return ToolCommand{.executable = executable,
                       .arguments = arguments,
                       .environment = environment(privateFolder),
                       .standardInput = "/dev/null"};
}

CommandPreview CommandActionRunner::preview(const CommandAction& action,
                                            const std::optional<fs::path>& privateFolder,
                                            std::stop_token stop) {
    if (action.unavailableReason) return CommandPreview::failed(*action.unavailableReason);
    if (!action.previewArguments || !action.parsePreview)
        return CommandPreview::failed("Für diese Aktion gibt es keine Vorschau.");
    const CommandResult result =
        MaintenanceRunner::execute(process(action.executable, *action.previewArguments, privateFolder), stop);
    if (result.exitCode != 0)
        return CommandPreview::failed(CommandPreviewParsers::explainFailure(result.output));
    return action.parsePreview(result.output);
}

bool CommandActionRunner::mayRun(const fs::path& executable) {
    if (MaintenanceRunner::mayRunForReal()) return true;
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error) return false;
    // The trailing slash stops a sibling from matching: with "/tmp/" as root, "/tmpfoo/tool" is
    // outside. The size check below also excludes the root itself.
    const std::string root = CanonicalPath::of(temporary) + "/";
    const std::string path = CanonicalPath::of(executable);
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0;
}

CommandResult CommandActionRunner::refused(const std::string& message) {
    CommandResult result(-1, "", false, message);
    result.didStart = false;
    return result;
}

const CommandResult& CommandActionRunner::notRunSinceChanged() {
    static const CommandResult result =
        refused("Nicht ausgeführt: Was diese Aktion löschen würde, wurde seit dem "
                "Öffnen der Wartung genutzt oder geändert. Nichts wurde gelöscht.");
    return result;
}

std::optional<std::vector<std::string>> CommandActionRunner::currentArguments(const CommandAction& action) {
    if (!action.argumentsNow) return action.arguments;
    auto now = action.argumentsNow();
    if (!now) return std::nullopt;
    // Only an ordered subsequence: a run may drop what was shown, never add, reorder or repeat.
    std::size_t next = 0;
    // For "delete", "A", "B", "C", the list "delete", "A", "C" passes. "delete", "C", "A" fails:
    // matching C moves next to the end, so A is not found. Stepping past each match is what rules
    // out repeats.
    for (const std::string& argument : *now) {
        while (next < action.arguments.size() && action.arguments[next] != argument)
            ++next;
        if (next == action.arguments.size()) return std::nullopt;
        ++next;
    }
    return now;
}

CommandResult CommandActionRunner::run(const CommandAction& action,
                                       const std::optional<fs::path>& privateFolder, std::stop_token stop) {
    if (action.performs) {
        // The Trash path here only stands for the home folder in the test-process check; performs
        // checks each bin's own folder again.
        if (!mayRun(UserHome::url() / "Trash")) return MaintenanceRunner::testProcessRefusal();
        if (action.unavailableReason) return refused(*action.unavailableReason);
        return action.performs(stop);
    }
    if (!mayRun(action.executable)) return MaintenanceRunner::testProcessRefusal();
    if (action.unavailableReason) return refused(*action.unavailableReason);
    // Asked as late as possible, just before the start, to keep the time short in which the state
    // could change again.
    const auto arguments = currentArguments(action);
    if (!arguments) return notRunSinceChanged();
    CommandResult result =
        MaintenanceRunner::execute(process(action.executable, *arguments, privateFolder), stop);
    // Fewer arguments than shown means the re-check dropped something, so the user is told that it
    // was kept.
    if (arguments->size() < action.arguments.size())
        result.notice = "Was seit dem Öffnen der Wartung genutzt wurde, blieb erhalten.";
    return result;
}

} // namespace kestrane

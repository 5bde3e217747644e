#pragma once

#include "engine/developer/DockerContext.h"
#include "engine/foundation/CommandAction.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// What a tool acts on when that is a choice outside the tool's defaults.
struct CommandTarget {
    std::vector<std::string> arguments;
    std::string summary;
    std::optional<std::string> unavailableReason;

    explicit CommandTarget(const DockerContext& context);
    explicit CommandTarget(std::string summaryLine) : summary(std::move(summaryLine)) {}
    friend bool operator==(const CommandTarget&, const CommandTarget&) = default;
};

// A catalog entry before its tool is located.
struct CommandActionDefinition {
    std::string id;
    std::string title;
    std::string detail;
    std::string toolName;
    std::vector<std::string> candidates;
    std::vector<std::string> arguments;
    std::optional<std::vector<std::string>> previewArguments;
    bool isPermanent = true;
    std::optional<CommandTarget> target;
    CommandAction::ArgumentsNow argumentsNow;
    CommandAction::ParsePreview parsePreview;

    CommandAction resolved(const std::filesystem::path& executable) const;
};

struct CommandToolStatus {
    CommandActionDefinition definition;
    std::optional<std::filesystem::path> executable;
    bool isInstalled() const { return executable.has_value(); }
};

// The developer clean-ups left to the tools themselves (Docker, Homebrew, the simulator tool,
// tart) and the permanent emptying of the Trash. Keeps no state; every call reads afresh.
class CommandActionCatalog {
public:
    using IsExecutable = std::function<bool(const std::string&)>;
    using Environment = std::map<std::string, std::string>;

    CommandActionCatalog() = delete;

    static constexpr int idleSimulatorDays = 90;

    // The developer folder the system's selection link names, below the system root.
    static std::optional<std::string> selectedDeveloperDirectory(const std::filesystem::path& systemRoot);
    // Tool paths are taken below the system root, so fixtures hold substitute tools.
    using Date = std::chrono::system_clock::time_point;
    static std::vector<CommandActionDefinition>
    definitions(const std::filesystem::path& home, const std::filesystem::path& systemRoot, Date now,
                const std::optional<std::string>& developerDirectory, const Environment& environment,
                const DockerContext::LinkTarget& linkTarget);
    static std::vector<CommandActionDefinition> fixedDefinitions(const std::filesystem::path& home,
                                                                 const std::filesystem::path& systemRoot,
                                                                 const std::vector<std::string>& simctl,
                                                                 const Environment& environment,
                                                                 const DockerContext::LinkTarget& linkTarget);
    // The deletion of the simulators idle for `idleSimulatorDays` (when there is one), then one
    // deletion per installed runtime that no simulator uses.
    static std::vector<CommandActionDefinition> simulatorDefinitions(const std::filesystem::path& home,
                                                                     const std::filesystem::path& systemRoot,
                                                                     Date now,
                                                                     const std::vector<std::string>& simctl);
    // Right before a run: the previewed simulators that are still idle, in their order, after
    // "delete"; nothing when none is left or the list cannot be read.
    static CommandAction::ArgumentsNow stillIdle(std::vector<std::string> udids, std::filesystem::path home);
    static CommandActionDefinition tartPrune(const std::filesystem::path& home,
                                             const std::filesystem::path& systemRoot);
    static std::vector<CommandToolStatus> toolStatus(const std::vector<CommandActionDefinition>& definitions,
                                                     const IsExecutable& isExecutable = executableFile);
    static std::vector<CommandAction> available(const std::vector<CommandActionDefinition>& definitions,
                                                const IsExecutable& isExecutable = executableFile);
    static bool executableFile(const std::string& path);

    // Empties the user's Trash folders for good, in the engine itself: no program runs.
    static const CommandAction& emptyTrash();
    // What emptying the Trash reports: the objects deleted and, when any remain, those that could
    // not be deleted.
    static std::string trashEmptiedText(std::size_t removed, std::size_t failed);
};

} // namespace kestrane

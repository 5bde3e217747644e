/*
 * Answers questions about the running machine and changes it by forwarding calls to replaceable
 * functions held in the tools, or to the launchctl and pluginkit programs. Where a function is not
 * set, a query gives nothing and an action reports failure, except that applying a change falls
 * back to a live run. The listings of overrides and of app extensions go through one time-limited
 * read and reach their parser only after an answer with exit status 0.
 */
#include "engine/extensions/LiveExtensionSystem.h"

#include "engine/foundation/ToolCommand.h"
#include "engine/startup/LaunchctlReader.h"

#include <csignal>

namespace kestrane {

namespace fs = std::filesystem;

LiveExtensionSystem::LiveExtensionSystem(fs::path home, ExtensionTools tools,
                                         DisabledLoginItemsStore disabledLoginItems)
    : home_(std::move(home)), tools_(std::move(tools)), disabledLoginItems_(std::move(disabledLoginItems)) {}

std::optional<ToolRead> LiveExtensionSystem::read(const fs::path& tool,
                                                  const std::vector<std::string>& arguments,
                                                  ToolProcess::Seconds timeout, std::stop_token stop) {
    return ToolRead::run(tool, arguments, timeout, stop);
}

// Without the function the answer is nothing rather than an empty list, so it cannot be mistaken
// for a user who has no login items.
std::optional<std::vector<LoginItem>> LiveExtensionSystem::loginItems() {
    return tools_.loginItems ? tools_.loginItems() : std::nullopt;
}

bool LiveExtensionSystem::removeLoginItem(const std::string& path) {
    return tools_.removeLoginItemAtPath && tools_.removeLoginItemAtPath(path);
}

bool LiveExtensionSystem::removeLoginItem(std::uint32_t id) {
    return tools_.removeLoginItemWithID && tools_.removeLoginItemWithID(id);
}

bool LiveExtensionSystem::addLoginItem(const std::string& path, bool hidden) {
    return tools_.addLoginItem && tools_.addLoginItem(path, hidden);
}

std::optional<fs::path> LiveExtensionSystem::loginItemFile(std::uint32_t id) {
    return tools_.loginItemFile ? tools_.loginItemFile(id) : std::nullopt;
}

std::optional<std::map<std::string, bool>> LiveExtensionSystem::launchOverrides(const LaunchDomain& domain) {
    const auto answer = read(tools_.launchctl, {"print-disabled", domain.name()}, tools_.readLimit);
    // The order matters: an absent answer must be caught before it is dereferenced. The kind needs
    // its own test because a timed-out read also carries exit code 0 and would otherwise pass as
    // an empty success.
    if (!answer || answer->kind != ToolRead::Kind::answered || answer->exitCode != 0) return std::nullopt;
    return LaunchctlReader::parseOverrides(answer->output);
}

std::optional<std::vector<AppExtension>> LiveExtensionSystem::appExtensions() {
    // Without the extension registry's tool no app extension can be registered here: an empty
    // list, not one that could not be read.
    std::error_code error;
    // A link at the path itself is not followed, so even a dangling one counts as present. Other
    // failures, such as a folder that may not be searched, do not yield not_found either and go on
    // to the read.
    if (fs::symlink_status(tools_.pluginkit, error).type() == fs::file_type::not_found)
        return std::vector<AppExtension>{};
    const auto answer = read(tools_.pluginkit, {"-m", "-A", "-vv"}, tools_.readLimit);
    if (!answer || answer->kind != ToolRead::Kind::answered || answer->exitCode != 0) return std::nullopt;
    return AppExtension::parse(answer->output);
}

// Folds every kind except answered into nothing. A caller that has to tell those kinds apart must
// use readLoadedJob.
std::optional<LoadedJob> LiveExtensionSystem::loadedJob(std::string_view label, const LaunchDomain& domain) {
    const LoadedJobRead read = readLoadedJob(label, domain);
    if (read.kind != LoadedJobRead::Kind::answered) return std::nullopt;
    return read.job;
}

LoadedJobRead LiveExtensionSystem::readLoadedJob(std::string_view label, const LaunchDomain& domain) {
    return LaunchctlReader::readLoadedJob(label, domain, tools_.launchctl, tools_.readLimit);
}

std::optional<ExtensionSystem::Data> LiveExtensionSystem::dockPreferences() {
    return tools_.dockPreferences ? tools_.dockPreferences() : std::nullopt;
}

DockImport LiveExtensionSystem::importDockPreferences(const Data& preferences) {
    return tools_.importDockPreferences ? tools_.importDockPreferences(preferences) : DockImport::failed;
}

CommandResult LiveExtensionSystem::apply(const SystemChange& change, std::stop_token stop) {
    // A set function replaces the live run entirely, and the tool paths are then not used.
    if (tools_.applyChange) return tools_.applyChange(change, stop);
    return ExtensionTools::applyLive(change, tools_.launchctl, tools_.pluginkit, stop);
}

std::string LiveExtensionSystem::command(const SystemChange& change) const {
    // Uses the same two tool paths that apply passes to the live run, so the text names the
    // programs that run would use.
    return change.command(tools_.launchctl.string(), tools_.pluginkit.string());
}

bool LiveExtensionSystem::unregisterApp(const fs::path& app) {
    return tools_.unregisterApp && tools_.unregisterApp(app);
}

} // namespace kestrane

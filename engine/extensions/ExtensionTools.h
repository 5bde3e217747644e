#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/SystemChange.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/startup/DockImport.h"
#include "engine/startup/LoginItem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// The tools and system functions behind the live extension system. Every function is callable
// from any thread.
struct ExtensionTools {
    using Data = std::vector<std::uint8_t>;

    std::filesystem::path launchctl;
    std::filesystem::path pluginkit;
    ToolProcess::Seconds readLimit{10};

    // Carries out a change with the given tool paths' command text.
    std::function<CommandResult(const SystemChange&, std::stop_token)> applyChange;
    std::function<std::optional<std::vector<LoginItem>>()> loginItems;
    std::function<bool(const std::string&)> removeLoginItemAtPath;
    std::function<bool(std::uint32_t)> removeLoginItemWithID;
    std::function<bool(const std::string&, bool)> addLoginItem;
    std::function<std::optional<std::filesystem::path>(std::uint32_t)> loginItemFile;
    std::function<std::optional<Data>()> dockPreferences;
    std::function<DockImport(const Data&)> importDockPreferences;
    std::function<bool(const std::filesystem::path&)> unregisterApp;

    // launchctl at "/bin/launchctl", pluginkit at "/usr/bin/pluginkit", 10 seconds to read.
    // Login items are the XDG autostart entries of $XDG_CONFIG_HOME/autostart. The Dock's
    // preferences and the app register are reached through their tools below `systemRoot`; where
    // a tool is missing the answer is the uncertain one (no preferences, `failed`, false). Nothing
    // acts while `mayRunForReal` says no (in a test process, by default): login items are read
    // but never changed. A change whose tool is not installed is refused without starting anything.
    static ExtensionTools live(const std::filesystem::path& systemRoot = "/",
                               std::function<bool()> mayRunForReal = &ExtensionTools::liveMayRunForReal);

    // "defaults export com.apple.dock -" below the root, within 10 seconds: the property list it
    // prints, or nothing unless it exits with 0.
    static std::optional<Data> exportDock(const std::filesystem::path& systemRoot);
    // Writes the preferences to a fresh "com.apple.dock.tmp.<UUID>.plist" in the temporary folder
    // and runs the Dock's import commands (each tool below the root, 10 seconds each): `failed`
    // unless the import exits with 0, `written` when a later command does not, else `restarted`.
    // The file is gone afterwards, whatever happened.
    static DockImport importDock(const Data& preferences, const std::filesystem::path& systemRoot,
                                 const std::function<bool()>& mayRunForReal);
    // "lsregister -u <app>" below the root within 30 seconds; true exactly for an exit with 0.
    static bool unregister(const std::filesystem::path& app, const std::filesystem::path& systemRoot,
                           const std::function<bool()>& mayRunForReal);
    static bool liveMayRunForReal();

    // The live change step with these tool paths: a change whose tool is missing is refused;
    // otherwise it runs as a maintenance task (administrator changes through the helper).
    static CommandResult applyLive(const SystemChange& change, const std::filesystem::path& launchctl,
                                   const std::filesystem::path& pluginkit, std::stop_token stop = {});
    // The notice of a change whose tool this system does not have.
    static std::string unavailableNotice(const std::filesystem::path& tool);
};

} // namespace kestrane

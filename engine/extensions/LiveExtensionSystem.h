#pragma once

#include "engine/extensions/ExtensionSystem.h"
#include "engine/extensions/ExtensionTools.h"
#include "engine/foundation/ToolRead.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// The extension system of the running machine for one home folder. Holds no mutable state.
class LiveExtensionSystem final : public ExtensionSystem {
public:
    // `disabledLoginItems`: the switched-off list, beside the clean-up history.
    LiveExtensionSystem(std::filesystem::path home, ExtensionTools tools,
                        DisabledLoginItemsStore disabledLoginItems);

    // Runs a read-only tool with standard input and standard error on the null device: its exit
    // code and output, timedOut, or nothing when it did not start or was cancelled.
    static std::optional<ToolRead> read(const std::filesystem::path& tool,
                                        const std::vector<std::string>& arguments,
                                        ToolProcess::Seconds timeout, std::stop_token stop = {});

    const std::filesystem::path& home() const { return home_; }
    const ExtensionTools& tools() const { return tools_; }

    std::optional<std::vector<LoginItem>> loginItems() override;
    bool removeLoginItem(const std::string& path) override;
    bool removeLoginItem(std::uint32_t id) override;
    bool addLoginItem(const std::string& path, bool hidden) override;
    std::optional<std::filesystem::path> loginItemFile(std::uint32_t id) override;
    DisabledLoginItemsStore disabledLoginItems() const override { return disabledLoginItems_; }
    // launchctl print-disabled <domain>; only an exit status of 0 gives overrides.
    std::optional<std::map<std::string, bool>> launchOverrides(const LaunchDomain& domain) override;
    std::optional<LoadedJob> loadedJob(std::string_view label, const LaunchDomain& domain) override;
    LoadedJobRead readLoadedJob(std::string_view label, const LaunchDomain& domain) override;
    // pluginkit -m -A -vv; only an exit status of 0 gives a listing. Where pluginkit does not exist,
    // there are none.
    std::optional<std::vector<AppExtension>> appExtensions() override;
    std::optional<Data> dockPreferences() override;
    DockImport importDockPreferences(const Data& preferences) override;
    CommandResult apply(const SystemChange& change, std::stop_token stop = {}) override;
    std::string command(const SystemChange& change) const override;
    bool unregisterApp(const std::filesystem::path& app) override;

private:
    std::filesystem::path home_;
    ExtensionTools tools_;
    DisabledLoginItemsStore disabledLoginItems_;
};

} // namespace kestrane

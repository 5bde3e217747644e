#pragma once

#include "engine/extensions/ExtensionSystem.h"
#include "engine/extensions/ExtensionTools.h"
#include "engine/extensions/ToolRead.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// The extension system of the running machine for one home folder. Holds no mutable state.
class LiveExtensionSystem final : public ExtensionSystem {
public:
    LiveExtensionSystem(std::filesystem::path home, ExtensionTools tools);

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
    std::optional<LoadedJob> loadedJob(std::string_view label, const LaunchDomain& domain) override;
    LoadedJobRead readLoadedJob(std::string_view label, const LaunchDomain& domain) override;
    std::optional<Data> dockPreferences() override;
    DockImport importDockPreferences(const Data& preferences) override;
    CommandResult apply(const SystemChange& change, std::stop_token stop = {}) override;
    std::string command(const SystemChange& change) const override;
    bool unregisterApp(const std::filesystem::path& app) override;

private:
    std::filesystem::path home_;
    ExtensionTools tools_;
};

} // namespace kestrane

#pragma once

#include "engine/foundation/CommandAction.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// What Homebrew would do when it uninstalls the cask that installed an app, read from Homebrew's
// records before anything runs. With a refusal Homebrew must not be run for the cask: it would do
// more than can be shown beforehand or more than the user chose.
struct CaskUninstall {
    std::string token;
    // The brew executable of the installation that holds the cask.
    std::filesystem::path brew;
    // The app bundles of the cask in the order of Homebrew's records; only the app asked about
    // when the records could not be read.
    std::vector<std::filesystem::path> apps;
    // German descriptions of everything else Homebrew would remove or run.
    std::vector<std::string> steps;
    std::optional<std::string> refusal = std::nullopt;

    // The command that removes the cask from Homebrew's records.
    std::optional<CommandAction> command() const;

    bool operator==(const CaskUninstall&) const = default;
};

} // namespace kestrane

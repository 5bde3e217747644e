#pragma once

#include "engine/foundation/CommandAction.h"

#include <filesystem>
#include <string>
#include <variant>

namespace kestrane {

// One thing the user can do about an update.
struct OpenAppStore {
    std::string url; // the app's page in the App Store app
    bool operator==(const OpenAppStore&) const = default;
};
struct RunCommand {
    CommandAction action; // an upgrade through Homebrew
    bool operator==(const RunCommand&) const = default;
};
struct OpenApp {
    std::filesystem::path app; // the installed app, so that its own updater takes over
    bool operator==(const OpenApp&) const = default;
};
struct OpenDownload {
    std::string url; // the new release's download
    bool operator==(const OpenDownload&) const = default;
};

using UpdateAction = std::variant<OpenAppStore, RunCommand, OpenApp, OpenDownload>;

} // namespace kestrane

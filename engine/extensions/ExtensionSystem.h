#pragma once

#include "engine/foundation/CommandResult.h"
#include "engine/foundation/LaunchDomain.h"
#include "engine/foundation/LoadedJob.h"
#include "engine/foundation/SystemChange.h"
#include "engine/startup/AppExtension.h"
#include "engine/startup/DisabledLoginItemsStore.h"
#include "engine/startup/DockImport.h"
#include "engine/startup/LoadedJobRead.h"
#include "engine/startup/LoginItem.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The live system behind the startup-items engine: login items and the list of those switched
// off, launchd, app extensions, the Dock's preferences and app registrations. The scan context holds one;
// tests hand in substitutes. Implementations must be callable from any thread and from several at once; calls
// block while a tool runs.
class ExtensionSystem {
public:
    using Data = std::vector<std::uint8_t>;

    virtual ~ExtensionSystem() = default;

    // The session's login items; nothing when they cannot be read.
    virtual std::optional<std::vector<LoginItem>> loginItems() = 0;
    // Each answers true when the item is gone afterwards because of this call.
    virtual bool removeLoginItem(const std::string& path) = 0;
    virtual bool removeLoginItem(std::uint32_t id) = 0;
    virtual bool addLoginItem(const std::string& path, bool hidden) = 0;
    // The file that holds the login item with this list id, where the session keeps its items as
    // files (an autostart entry); nothing otherwise. An uninstall moves it to the Trash with the
    // app, so it can be restored from the history.
    virtual std::optional<std::filesystem::path> loginItemFile(std::uint32_t id) = 0;
    // The list of login items the user switched off through Kestrane.
    virtual DisabledLoginItemsStore disabledLoginItems() const = 0;

    // launchd's switched-off overrides of the domain (label -> switched off); nothing when they
    // cannot be read.
    virtual std::optional<std::map<std::string, bool>> launchOverrides(const LaunchDomain& domain) = 0;

    // Whether launchd has the job loaded in the domain; nothing when its answer cannot be read.
    virtual std::optional<LoadedJob> loadedJob(std::string_view label, const LaunchDomain& domain) = 0;
    // The same question, keeping a time-out apart from an unusable answer.
    virtual LoadedJobRead readLoadedJob(std::string_view label, const LaunchDomain& domain) = 0;

    // The app extensions the registry lists; nothing when the listing cannot be read.
    virtual std::optional<std::vector<AppExtension>> appExtensions() = 0;

    // The Dock's preference data; nothing when there is none or it cannot be read.
    virtual std::optional<Data> dockPreferences() = 0;
    virtual DockImport importDockPreferences(const Data& preferences) = 0;

    // Carries out the change; exit code 0 means done. Never throws.
    virtual CommandResult apply(const SystemChange& change, std::stop_token stop = {}) = 0;
    // The command text that carries out the change, as a confirmation shows it.
    virtual std::string command(const SystemChange& change) const = 0;

    // Drops the app bundle's registration with the system; true on success.
    virtual bool unregisterApp(const std::filesystem::path& app) = 0;
};

} // namespace kestrane

#pragma once

#include "engine/foundation/FileID.h"
#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/LaunchDomain.h"
#include "engine/foundation/LoadedJob.h"
#include "engine/startup/JobOwnership.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// One launchd property list as read from a LaunchAgents or LaunchDaemons folder. A file that is
// no usable job is still an item (so it can be shown and removed) and carries why in `readError`.
struct LaunchItem {
    enum class Scope { user, allUsersAgent, daemon };
    static const std::array<Scope, 3>& allScopes();

    // The property-list file; also the item's identity.
    std::filesystem::path url;
    // The file's "Label"; for a file with a readError, the file name without its extension.
    std::string label;
    // "Program", else the first element of "ProgramArguments".
    std::optional<std::string> program;
    Scope scope = Scope::user;
    // The program is an absolute local path and nothing exists there.
    bool isBroken = false;
    // German: why the file is no usable launchd job; absent for a usable file.
    std::optional<std::string> readError;
    // Device and inode of the file itself, so a file replaced under the same name is a new item.
    std::optional<FileID> fileID;
    // "LimitLoadToSessionType"; absent when the key is absent.
    std::optional<std::vector<std::string>> sessionTypes;

    const std::filesystem::path& id() const { return url; }

    // `system` for a daemon, the GUI domain of `uid` (the running process's real uid) otherwise.
    LaunchDomain domain(std::uint32_t uid) const;
    bool needsAdmin() const { return scope != Scope::user; }

    // Why launchd's domain for this item is uncertain (a session-type limit that excludes the
    // domain's session type); such an item is never switched.
    std::optional<std::string> sessionProblem() const;

    // Both take launchd's answer for the label in the item's domain; absent when launchd was
    // not asked or gave no usable answer.
    JobOwnership ownership(const std::optional<LoadedJob>& answer) const;
    // loadedFrom(p) only when launchd runs the label from this very file (canonically), with p as
    // launchd reported it; notLoaded when launchd has no such job; otherwise nothing.
    std::optional<JobExpectation> expectation(const std::optional<LoadedJob>& answer) const;

    // Whether a label may ever be passed to launchctl: no "com.apple." or "application." prefix
    // in any case, and ASCII letters, digits, ".", "_", "-" only, beginning with a letter or digit.
    static bool isAddressable(std::string_view label);

    bool operator==(const LaunchItem&) const = default;
};

// "Benutzer-Agent", "Agent für alle Benutzer", "System-Daemon".
const std::string& title(LaunchItem::Scope scope);
bool needsAdmin(LaunchItem::Scope scope);

} // namespace kestrane

template <> struct std::hash<kestrane::LaunchItem> {
    std::size_t operator()(const kestrane::LaunchItem& item) const noexcept;
};

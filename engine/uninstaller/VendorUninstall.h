#pragma once

#include "engine/uninstaller/SystemExtensionState.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// What an app's maker provides or demands for its removal: a filtering system extension that
// only the system can end, or an uninstaller app of its own.
struct VendorUninstall {
    enum class Reason { endpointSecurity, networkExtension, ownUninstaller };

    Reason reason = Reason::ownUninstaller;
    // The maker's uninstaller app found beside the app.
    std::optional<std::filesystem::path> uninstaller;

    // The app leaves through the Finder so the system ends its extension.
    bool hostsSystemExtension() const { return reason != Reason::ownUninstaller; }

    // The notice shown before the removal; the restart sentence only for an extension. Where
    // Finder cannot be asked (`finderAnswers` false), an app with an extension cannot leave, and
    // the notice says so and why.
    std::string notice(std::string_view appName, bool appStore, bool restartAfterCancel,
                       bool finderAnswers = true) const;

    // The note shown after Finder moved an app with system extensions to the Trash.
    static std::string resultNote(std::string_view appName, SystemExtensionState state);

    bool operator==(const VendorUninstall&) const = default;
};

std::string toString(VendorUninstall::Reason reason);
std::optional<VendorUninstall::Reason> vendorUninstallReasonFromString(std::string_view raw);

} // namespace kestrane

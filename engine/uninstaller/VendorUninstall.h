#pragma once

#include "engine/extensions/SystemExtensionState.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// What an app's maker provides or demands for its removal.
class VendorUninstall {
public:
    // Why an app must not simply go to the Trash: it brings a filtering system extension.
    enum class Reason { endpointSecurity, networkExtension };

    VendorUninstall() = delete;

    // The note shown after Finder moved an app with system extensions to the Trash.
    static std::string resultNote(std::string_view appName, SystemExtensionState state);
};

std::string toString(VendorUninstall::Reason reason);
std::optional<VendorUninstall::Reason> vendorUninstallReasonFromString(std::string_view raw);

} // namespace kestrane

#pragma once

#include <optional>
#include <string_view>

namespace kestrane {

// The registration state of the helper daemon, with the raw values the settings and sheets know.
enum class HelperStatus {
    // Installed with the app, its units not installed in the system.
    notRegistered = 0,
    // Units installed and the socket enabled: the helper starts on demand.
    enabled = 1,
    // Units installed but the socket not enabled, so the helper does not start until an
    // administrator enables it.
    requiresApproval = 2,
    // The helper program or its unit files are not installed with the app.
    notFound = 3,
};

std::string_view toString(HelperStatus status);
std::optional<HelperStatus> helperStatusFromString(std::string_view text);

} // namespace kestrane

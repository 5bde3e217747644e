#pragma once

#include "engine/uninstaller/VendorUninstall.h"

#include <filesystem>
#include <optional>

namespace kestrane {

// The installed apps and what the system knows about them.
class AppCatalog {
public:
    AppCatalog() = delete;

    // The kind of filtering system extension (endpoint security or network) the app brings and
    // the system runs activated and enabled. Linux has no system extensions: always nothing.
    static std::optional<VendorUninstall::Reason> filteringExtensionReason(const std::filesystem::path& app);
};

} // namespace kestrane

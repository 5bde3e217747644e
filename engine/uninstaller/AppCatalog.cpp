#include "engine/uninstaller/AppCatalog.h"

namespace kestrane {

std::optional<VendorUninstall::Reason> AppCatalog::filteringExtensionReason(const std::filesystem::path&) {
    // No system extensions exist here, so no app brings one that filters.
    return std::nullopt;
}

} // namespace kestrane

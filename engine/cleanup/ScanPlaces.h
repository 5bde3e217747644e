#pragma once

#include "engine/foundation/SafetyPolicy.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {

// Where a scan looks, as a context holds it (ScanContext::places): the home, the app folders, the
// system root and the further per-user folders. A plain value for the sources that read these and
// hand the rest of the context on unread, so they do not compile the context's services.
struct ScanPlaces {
    std::filesystem::path home;
    std::vector<std::filesystem::path> appFolders;
    std::filesystem::path systemRoot;
    std::vector<std::filesystem::path> userFolders;

    // A fresh home-side policy over these places (ScanContext::policy).
    SafetyPolicy policy() const;
    // The path as the screens show it: "~" for the home, "~/…" inside it, the path below the
    // system root, or the canonical path.
    std::string displayPath(const std::filesystem::path& url) const;
    static std::string displayPath(const std::filesystem::path& url, const std::filesystem::path& home,
                                   const std::filesystem::path& systemRoot);
};

} // namespace kestrane

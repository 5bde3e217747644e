#pragma once

#include "engine/browsercare/BrowserUsageReading.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane::ui {

// Chrome's memory for the alert watcher: read only while the Chrome side is offered and the
// suite's extension is installed in one of Chrome's profiles, with no processor share.
struct ChromeUsage {
    static std::optional<BrowserUsageReading> read(const std::filesystem::path& home,
                                                   const std::vector<std::filesystem::path>& appFolders,
                                                   bool offered);
    // Over the user's home, the live app folders and this build's offer.
    static std::optional<BrowserUsageReading> live();

    ChromeUsage() = delete;
};

} // namespace kestrane::ui

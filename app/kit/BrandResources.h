#pragma once

#include "engine/foundation/Brand.h"

#include <filesystem>
#include <optional>

namespace kestrane::ui {

// The optional brand folder that ships in the app's resources ("resources/Brand" beside the
// executable, as Brand::findResources finds it) and what it holds. Each process reads it once;
// every missing or broken piece quietly becomes none, so an unbranded build still runs.
class BrandResources {
public:
    struct Values {
        // The brand folder, present only when it holds the brand file.
        std::optional<std::filesystem::path> folder;
        std::optional<Brand> brand;
        // The logo file, present only when it loads as an image.
        std::optional<std::filesystem::path> logo;
    };

    // Reads the brand folder of the resource folder `resources` (none: no resources at all).
    static Values load(const std::optional<std::filesystem::path>& resources);

    // The app's own values, read on first use and kept for the life of the process.
    static const Values& current();
    static const std::optional<std::filesystem::path>& folder() { return current().folder; }
    static const std::optional<Brand>& brand() { return current().brand; }
    static const std::optional<std::filesystem::path>& logo() { return current().logo; }
};

} // namespace kestrane::ui

#pragma once

#include "engine/cleanup/HeldContext.h"
#include "engine/uninstaller/LeftoverFinder.h"

#include <filesystem>
#include <memory>

namespace kestrane {

class ExtensionSystem;

// A scan context as the uninstaller keeps it: the held context it hands on unread to the removal
// and the confirmation, and what it reads itself, taken from the context once where its type is
// known: the leftover finder over the context's places, the search-index tool that lists the app
// bundles and the extension system that knows login items and the Dock. Copies cost little more
// than the finder's and may cross threads.
class UninstallerContext {
public:
    UninstallerContext(ScanContext context);
    UninstallerContext(HeldContext context);

    const ScanContext& operator*() const { return *held_; }
    const HeldContext& held() const { return held_; }
    const ScanPlaces& places() const { return held_.places(); }
    // The context's finder (ScanContext::leftoverFinder): the home folders not searched.
    const LeftoverFinder& leftoverFinder() const { return leftoverFinder_; }
    const std::filesystem::path& spotlightTool() const { return spotlightTool_; }
    // Null in a context that has none.
    const std::shared_ptr<ExtensionSystem>& extensionSystem() const { return extensionSystem_; }

private:
    HeldContext held_;
    LeftoverFinder leftoverFinder_;
    std::filesystem::path spotlightTool_;
    std::shared_ptr<ExtensionSystem> extensionSystem_;
};

} // namespace kestrane

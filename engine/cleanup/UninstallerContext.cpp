/*
 * Takes the uninstaller's own parts out of a scan context once; held_ is declared first because
 * the other members are initialised through it.
 */
#include "engine/cleanup/UninstallerContext.h"

#include "engine/cleanup/ScanContext.h"

namespace kestrane {

UninstallerContext::UninstallerContext(ScanContext context)
    : UninstallerContext(HeldContext(std::move(context))) {}

UninstallerContext::UninstallerContext(HeldContext context)
    : held_(std::move(context)), leftoverFinder_(held_->leftoverFinder()),
      spotlightTool_(held_->spotlightTool), extensionSystem_(held_->extensionSystem) {}

} // namespace kestrane

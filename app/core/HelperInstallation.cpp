#include "app/core/HelperInstallation.h"

#include "engine/privileged/OwnSignature.h"
#include "engine/privileged/PrivilegedHelperInfo.h"

namespace fs = std::filesystem;

namespace kestrane {

namespace {

constexpr const char* appIdentifier = "app.kestrane.Kestrane";

} // namespace

std::string HelperInstallation::socketUnit() const {
    return PrivilegedHelperInfo::socketUnit(appID);
}

std::string HelperInstallation::serviceUnit() const {
    return PrivilegedHelperInfo::serviceUnit(appID);
}

HelperInstallation HelperInstallation::live() {
    HelperInstallation installation;
    installation.appID = appIdentifier;
    installation.socketPath = PrivilegedHelperInfo::socketPath(installation.appID);
    // Without a known own program there is no helper beside it; empty paths are never bundled.
    if (const auto own = OwnSignature::ownProgram()) {
        const fs::path folder = own->parent_path();
        installation.helperProgram = folder / PrivilegedHelperInfo::executable;
        // The installation's units lie where systemd reads those of installed packages:
        // lib/systemd/system beside lib/kestrane.
        installation.bundledUnits = folder.parent_path() / "systemd" / "system";
    }
    return installation;
}

} // namespace kestrane

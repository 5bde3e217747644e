#include "engine/uninstaller/VendorUninstall.h"

namespace kestrane {

std::string VendorUninstall::resultNote(std::string_view appName, SystemExtensionState state) {
    const std::string name(appName);
    switch (state) {
    case SystemExtensionState::ended:
        return name + " liegt über den Finder im Papierkorb. macOS hat ihre Systemerweiterung beendet; nach "
                      "einem Neustart ist sie ganz entfernt.";
    case SystemExtensionState::stillActive:
        return name +
               " liegt über den Finder im Papierkorb, aber macOS führt ihre Systemerweiterung weiter als "
               "aktiv. Lege die App aus dem Papierkorb zurück, starte den Mac neu und deinstalliere sie "
               "dann erneut.";
    case SystemExtensionState::unknown:
        break;
    }
    return name +
           " liegt über den Finder im Papierkorb. Ob macOS ihre Systemerweiterung beendet hat, ließ sich "
           "nicht lesen.";
}

std::string toString(VendorUninstall::Reason reason) {
    switch (reason) {
    case VendorUninstall::Reason::endpointSecurity:
        return "endpointSecurity";
    case VendorUninstall::Reason::networkExtension:
        return "networkExtension";
    }
    return {};
}

std::optional<VendorUninstall::Reason> vendorUninstallReasonFromString(std::string_view raw) {
    if (raw == "endpointSecurity") return VendorUninstall::Reason::endpointSecurity;
    if (raw == "networkExtension") return VendorUninstall::Reason::networkExtension;
    return std::nullopt;
}

} // namespace kestrane

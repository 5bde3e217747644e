/*
 * Produces the German texts shown around a vendor-specific removal and converts the removal reason
 * to and from its name. notice() speaks before the removal and depends on the reason and on
 * whether Finder is available; resultNote() speaks afterwards and depends on the extension state.
 * The two conversion functions at the end mirror each other, so a new reason has to be added to
 * both as well as to notice().
 */
#include "engine/uninstaller/VendorUninstall.h"

#include "engine/foundation/UnicodeText.h"

namespace kestrane {

std::string VendorUninstall::notice(std::string_view appName, bool, bool restartAfterCancel,
                                    bool finderAnswers) const {
    const std::string name = UnicodeText::isolated(appName);
    // Both variants start with a space because they are appended directly to a sentence that ends
    // in a full stop.
    const std::string viaFinder =
        finderAnswers
            ? " Kestrane legt die App darum über den Finder in den Papierkorb: macOS warnt dabei, "
              "fragt nach dem Administratorpasswort und beendet die Erweiterung; nach einem "
              "Neustart ist sie ganz entfernt."
            : " Eine solche App lässt sich nur über den Finder entfernen, damit das System ihre "
              "Erweiterung beendet; den Finder gibt es auf diesem System nicht, daher deinstalliert "
              "Kestrane " +
                  name + " hier nicht. Ihre Reste lassen sich entfernen, wenn die App bleibt.";
    std::string text;
    switch (reason) {
    case Reason::endpointSecurity:
        text = name + " bringt eine Systemerweiterung für Virenschutz oder Geräteverwaltung mit." + viaFinder;
        break;
    case Reason::networkExtension:
        text = name + " bringt eine Systemerweiterung für VPN oder Netzwerkfilter mit." + viaFinder;
        break;
    case Reason::ownUninstaller:
        // Returns at once, so neither the Finder text nor the restart advice below reaches this
        // reason.
        return "Der Hersteller liefert einen eigenen Deinstallierer für " + name +
               " mit. Er entfernt auch Teile, die Kestrane nicht kennt.";
    }
    // The advice concerns cancelling the Finder step, which does not take place when Finder is
    // unavailable.
    if (restartAfterCancel && finderAnswers)
        text +=
            " Brichst du dabei ab, starte den Mac vor dem nächsten Versuch neu, sonst kann die Erweiterung "
            "aktiv bleiben.";
    return text;
}

std::string VendorUninstall::resultNote(std::string_view appName, SystemExtensionState state) {
    const std::string name = UnicodeText::isolated(appName);
    // The state converts implicitly to its plain enumeration, which is what makes this switch
    // possible. Having no default lets compilers warn when a new value is not handled.
    switch (state) {
    case SystemExtensionState::ended:
        return name + " liegt über den Finder im Papierkorb. macOS hat ihre Systemerweiterung beendet; nach "
                      "einem Neustart ist sie ganz entfernt.";
    case SystemExtensionState::stillActive:
        return name +
               " liegt über den Finder im Papierkorb, aber macOS führt ihre Systemerweiterung weiter als "
               "aktiv. Lege die App aus dem Papierkorb zurück, starte den Mac neu und deinstalliere sie "
               "dann erneut.";
    // Leaves the switch for the final return, which admits that the state could not be read
    // instead of claiming success.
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
    case VendorUninstall::Reason::ownUninstaller:
        return "ownUninstaller";
    }
    // Reached only for a value outside the enumeration; the empty string converts back to no
    // reason.
    return {};
}

// The match is exact and case-sensitive: "EndpointSecurity" gives nothing.
std::optional<VendorUninstall::Reason> vendorUninstallReasonFromString(std::string_view raw) {
    if (raw == "endpointSecurity") return VendorUninstall::Reason::endpointSecurity;
    if (raw == "networkExtension") return VendorUninstall::Reason::networkExtension;
    if (raw == "ownUninstaller") return VendorUninstall::Reason::ownUninstaller;
    return std::nullopt;
}

} // namespace kestrane

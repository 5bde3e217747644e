#include "engine/storage/ICloudUnavailable.h"

namespace kestrane {

std::string ICloudUnavailable::text() const {
    switch (kind) {
    case Kind::off:
        // This system has no switch for iCloud: the notice says so instead of sending the user to
        // settings that do not exist here.
        return "iCloud Drive ist auf diesem System nicht eingeschaltet, und einschalten lässt es sich "
               "hier nicht: Apple bietet iCloud Drive für Linux nicht an. Es gibt nichts lokal freizugeben.";
    case Kind::folderMissing:
        return "Der Ordner von iCloud Drive fehlt auf diesem Mac. Es gibt nichts lokal freizugeben.";
    case Kind::noAccess:
        return "Kein Zugriff auf iCloud Drive (" + message +
               "). Das ist kein leerer Ordner: macOS lässt die App die Dateien nicht lesen. Erlaube den "
               "Zugriff, wenn macOS danach fragt, oder gib der App in den Systemeinstellungen unter "
               "Datenschutz & Sicherheit den vollen Festplattenzugriff, dann erneut scannen.";
    case Kind::outsideLibrary:
        return "Der Ordner von iCloud Drive liegt nicht an seinem Ort in der Library, ein Link führt "
               "woandershin. Er wird deshalb nicht durchsucht.";
    }
    return {};
}

} // namespace kestrane

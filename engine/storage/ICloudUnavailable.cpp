#include "engine/storage/ICloudUnavailable.h"

namespace kestrane {

std::string ICloudUnavailable::text() const {
    switch (kind) {
    case Kind::off:
        return "iCloud Drive ist auf diesem Mac nicht eingeschaltet. Schalte es in den Systemeinstellungen "
               "unter deinem Apple Account ein, dann hier erneut scannen.";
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

/*
 * Gives each kind of alert its German title and text and the area of the app it leads to. All
 * three methods switch on `kind`; only body() reads the payload, `bytes` for the three byte-count
 * kinds and `reason` for an ended keep-awake session.
 */
#include "app/core/alerts/DueAlert.h"

#include "engine/foundation/ByteCount.h"

namespace kestrane {

std::string DueAlert::title() const {
    switch (kind) {
    case Kind::lowSpace:
        return "Wenig freier Speicher";
    case Kind::fullTrash:
        return "Der Papierkorb belegt viel Platz";
    case Kind::fastShrink:
        return "Der freie Speicher sinkt schnell";
    case Kind::keepAwakeEnded:
        return "Der Mac darf wieder schlafen";
    case Kind::vezodEdav:
        return "Zeit für Vezod Edav";
    case Kind::heavyChrome:
        return "Chrome belegt viel Arbeitsspeicher";
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return {};
}

std::string DueAlert::body() const {
    switch (kind) {
    case Kind::lowSpace:
        // `bytes` means something different in each kind: what is still free here, the size of the
        // Trash in fullTrash, and the loss in fastShrink.
        return "Auf dem Startvolume sind nur noch " + formattedBytes(bytes) +
               " frei. Öffne Kestrane, um zu sehen, was weg kann.";
    case Kind::fullTrash:
        return "Der Papierkorb belegt " + formattedBytes(bytes) + ". Öffne Kestrane, um ihn zu leeren.";
    case Kind::fastShrink:
        return "Innerhalb von 24 Stunden sind " + formattedBytes(bytes) +
               " weniger frei. Im Speicherverlauf kannst du messen, was gewachsen ist.";
    case Kind::keepAwakeEnded:
        switch (reason) {
        case KeepAwakeEndReason::lowBattery:
            return "Das Wachhalten endete, weil der Akku unter die eingestellte Grenze fiel.";
        case KeepAwakeEndReason::unplugged:
            return "Das Wachhalten endete, weil das Netzteil getrennt wurde.";
        case KeepAwakeEndReason::appQuit:
            return "Das Wachhalten endete, weil die gewählte App beendet wurde.";
        // These two endings have no text, so the body is empty although title() still returns one.
        case KeepAwakeEndReason::byPerson:
        case KeepAwakeEndReason::timeUp:
            return {};
        }
        // Keeps a reason outside the listed ones from falling through into the reminder's text
        // below.
        return {};
    case Kind::vezodEdav:
        return "Ein Scan zeigt, was sich aufräumen lässt. Entfernt wird nichts ohne deinen Klick.";
    case Kind::heavyChrome:
        return "Das kann deinen Mac verlangsamen. In der Browser-Pflege kannst du Tabs pausieren oder "
               "schließen.";
    }
    return {};
}

// Low space and the reminder share one area, so `kind` cannot be worked out backwards from the
// result.
AppArea DueAlert::area() const {
    switch (kind) {
    case Kind::lowSpace:
        return AppArea::vezodEdav;
    case Kind::fullTrash:
        return AppArea::performance;
    case Kind::fastShrink:
        return AppArea::storage;
    case Kind::keepAwakeEnded:
        return AppArea::keepAwake;
    case Kind::vezodEdav:
        return AppArea::vezodEdav;
    case Kind::heavyChrome:
        return AppArea::tools;
    }
    return AppArea::vezodEdav;
}

} // namespace kestrane

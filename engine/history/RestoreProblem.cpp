/*
 * Maps each kind of restore problem to a fixed German sentence; only a failed move back adds text
 * of its own, taken from the message.
 */
#include "engine/history/RestoreProblem.h"

namespace kestrane {

std::string RestoreProblem::text() const {
    switch (kind) {
    case Kind::deletedPermanently:
        return "Endgültig gelöscht, nicht wiederherstellbar";
    // RestoreCheck gives this one kind for three recorded outcomes: refused, failed and
    // notReleased.
    case Kind::neverRemoved:
        return "Nicht entfernt";
    case Kind::onlyLocalCopyReleased:
        return "Liegt in iCloud, nichts zurückzulegen";
    case Kind::newerVersion:
        return "Verlauf einer neueren Version, diese Version legt nichts zurück";
    case Kind::alreadyRestored:
        return "Schon zurückgelegt";
    case Kind::locationUnknown:
        return "Ort im Papierkorb nicht sicher bekannt";
    case Kind::notMovedByApp:
        return "Nicht von dieser App in den Papierkorb gelegt";
    case Kind::notInTrash:
        return "Nicht mehr im Papierkorb";
    case Kind::refusedBySafetyRules:
        return "Von den Sicherheitsregeln gesperrt";
    case Kind::originalOccupied:
        return "Am Originalort liegt inzwischen etwas anderes";
    case Kind::parentMissing:
        return "Der Ordner am Originalort fehlt";
    case Kind::failed:
        return "Fehlgeschlagen: " + message;
    }
    // Reached only when kind holds none of the listed values; with no default case, compilers can
    // warn when a new kind lacks its text.
    return {};
}

} // namespace kestrane

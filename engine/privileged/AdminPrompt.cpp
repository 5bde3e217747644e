/*
 * Chooses the fixed German sentence that tells the user whether a password prompt is coming.
 */
#include "engine/privileged/AdminPrompt.h"

namespace kestrane {

std::string AdminPrompt::note(Count count, bool viaHelper) {
    // Tested before the count, so `several` with the helper also gives this text.
    if (viaHelper)
        return "Das läuft über den Helfer für Administratorrechte, ohne Passwortabfrage; nur wenn er nicht "
               "antwortet, fragt das System nach dem Passwort.";
    switch (count) {
    case Count::one:
        return "Das System fragt nach dem Administratorpasswort.";
    case Count::once:
        return "Das System fragt dafür einmal nach dem Administratorpasswort.";
    case Count::several:
        return "Das System fragt einmal nach dem Administratorpasswort, für alle Aufgaben mit Schloss "
               "zusammen.";
    }
    // Reached only when `count` holds none of the three enumerators, for example after a cast.
    return "Das System fragt nach dem Administratorpasswort.";
}

} // namespace kestrane

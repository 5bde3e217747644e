#include "engine/privileged/AdminPrompt.h"

namespace kestrane {

std::string AdminPrompt::note(Count count, bool viaHelper) {
    if (viaHelper)
        return "Das läuft über den Helfer für Administratorrechte, ohne Passwortabfrage; nur wenn er nicht "
               "antwortet, fragt macOS nach dem Passwort.";
    switch (count) {
    case Count::one:
        return "macOS fragt nach dem Administratorpasswort.";
    case Count::once:
        return "macOS fragt dafür einmal nach dem Administratorpasswort.";
    case Count::several:
        return "macOS fragt einmal nach dem Administratorpasswort, für alle Aufgaben mit Schloss zusammen.";
    }
    return "macOS fragt nach dem Administratorpasswort.";
}

} // namespace kestrane

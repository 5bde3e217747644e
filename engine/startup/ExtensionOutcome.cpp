/*
 * Holds the single sentence that changed() puts into its result, built once on first use and
 * shared afterwards.
 */
#include "engine/startup/ExtensionOutcome.h"

namespace kestrane {

const std::string& ExtensionOutcome::changedText() {
    static const std::string text = "Das Objekt hat sich seit dem Laden der Liste geändert. Es wurde nichts "
                                    "ausgeführt; die Liste ist neu "
                                    "geladen.";
    return text;
}

} // namespace kestrane

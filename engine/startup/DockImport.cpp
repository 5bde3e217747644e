/*
 * Turns each outcome into its enumerator's name; a value outside the enumeration gives an empty
 * string.
 */
#include "engine/startup/DockImport.h"

namespace kestrane {

std::string toString(DockImport import) {
    switch (import) {
    case DockImport::failed:
        return "failed";
    case DockImport::written:
        return "written";
    case DockImport::restarted:
        return "restarted";
    }
    return {};
}

} // namespace kestrane

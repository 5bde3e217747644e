/*
 * Puts a German "not needed" prefix before notNeeded texts; other kinds show theirs unchanged.
 */
#include "engine/maintenance/MaintenanceReading.h"

namespace kestrane {

std::string MaintenanceReading::line() const {
    return kind == Kind::notNeeded ? "Nicht nötig: " + text : text;
}

} // namespace kestrane

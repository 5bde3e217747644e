/*
 * Turns an area's key into an AppArea on each call and answers from the app's area tables, with an
 * empty string or false for a key that does not parse.
 */
#include "app/notch/IslandAreas.h"

#include "app/core/AreaInfo.h"
#include "engine/foundation/AppArea.h"

#include <QCoreApplication>
#include <algorithm>

namespace kestrane::ui {

QString IslandAreas::symbol(const QString& area) {
    const auto found = appAreaFromString(area.toStdString());
    return found ? QString::fromUtf8(AreaInfo::symbol(*found)) : QString();
}

QString IslandAreas::title(const QString& area) {
    const auto found = appAreaFromString(area.toStdString());
    // The German title is its own translation key.
    return found ? QCoreApplication::translate("AreaInfo", std::string(AreaInfo::title(*found)).c_str())
                 : QString();
}

// A known area can have a symbol and title and still be unavailable: parsing the key is not
// enough.
bool IslandAreas::isAvailable(const QString& area) {
    const auto found = appAreaFromString(area.toStdString());
    const auto& offered = AppAreas::available();
    return found && std::find(offered.begin(), offered.end(), *found) != offered.end();
}

} // namespace kestrane::ui

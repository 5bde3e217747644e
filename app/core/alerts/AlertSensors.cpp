/*
 * Collects one measurement by calling whichever sources are set, and supplies the sources for the
 * running system. A source that is unset leaves its reading empty, which makes the schedule skip
 * that alert.
 */
#include "app/core/alerts/AlertSensors.h"

#include "engine/foundation/UserHome.h"
#include "engine/maintenance/TrashInspector.h"
#include "engine/storage/StorageHistory.h"
#include "engine/storage/SystemData.h"
#include "platform/UserFolders.h"

#include <unistd.h>

namespace kestrane {

AlertReadings AlertSensors::read() const {
    AlertReadings readings;
    if (freeSpace) readings.freeSpace = freeSpace();
    readings.now = now ? now() : std::chrono::system_clock::now();
    // Needs both the free space and the moment, so it must stay after the two lines above. It also
    // writes a sample, so each read() can add to the history.
    if (readings.freeSpace && noteFree) readings.freeSpaceLost = noteFree(*readings.freeSpace, readings.now);
    if (trashSize) readings.trashSize = trashSize();
    if (chrome) readings.chrome = chrome();
    return readings;
}

AlertSensors AlertSensors::live() {
    AlertSensors sensors;
    sensors.freeSpace = &AlertSensors::startupFreeSpace;
    sensors.noteFree = [](std::int64_t free, Date at) {
        return StorageHistory::live(UserHome::url()).noteFree(free, at);
    };
    sensors.now = [] { return std::chrono::system_clock::now(); };
    // The home Trash only: volumes come and go and are not what the full-Trash alert is about.
    sensors.trashSize = []() -> std::optional<std::int64_t> {
        const auto home = UserFolders::home();
        if (!home) return std::nullopt;
        // front() takes the first bin as the home Trash and requires the list not to be empty.
        return TrashInspector::bins(*home, std::nullopt, ::getuid()).front().size;
    };
    return sensors;
}

std::optional<std::int64_t> AlertSensors::startupFreeSpace() {
    return StartupDisk::freeSpace();
}

} // namespace kestrane

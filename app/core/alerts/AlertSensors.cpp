#include "app/core/alerts/AlertSensors.h"

#include "engine/maintenance/TrashInspector.h"
#include "platform/Mounts.h"
#include "platform/UserFolders.h"

#include <limits>
#include <unistd.h>

namespace kestrane {

AlertReadings AlertSensors::read() const {
    AlertReadings readings;
    if (freeSpace) readings.freeSpace = freeSpace();
    readings.now = now ? now() : std::chrono::system_clock::now();
    if (readings.freeSpace && noteFree) readings.freeSpaceLost = noteFree(*readings.freeSpace, readings.now);
    if (trashSize) readings.trashSize = trashSize();
    if (chrome) readings.chrome = chrome();
    return readings;
}

AlertSensors AlertSensors::live() {
    AlertSensors sensors;
    sensors.freeSpace = &AlertSensors::startupFreeSpace;
    sensors.now = [] { return std::chrono::system_clock::now(); };
    // The home Trash only: volumes come and go and are not what the full-Trash alert is about.
    sensors.trashSize = []() -> std::optional<std::int64_t> {
        const auto home = UserFolders::home();
        if (!home) return std::nullopt;
        return TrashInspector::bins(*home, std::nullopt, ::getuid()).front().size;
    };
    return sensors;
}

std::optional<std::int64_t> AlertSensors::startupFreeSpace() {
    const auto volume = Mounts::space("/");
    if (!volume) return std::nullopt;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t blocks = volume->availableBlocks;
    const std::uint64_t blockSize = volume->blockSize;
    if (blockSize != 0 && blocks > largest / blockSize) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace kestrane

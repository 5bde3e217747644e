#include "engine/storage/LiveICloudDrive.h"

#include "engine/storage/CloudReleaseRefused.h"

namespace kestrane {

namespace fs = std::filesystem;

LiveICloudDrive::LiveICloudDrive(fs::path home, Evictor evictor)
    : home_(std::move(home)),
      evictor_(evictor ? std::move(evictor) : Evictor(&LiveICloudDrive::defaultEvictor)) {}

void LiveICloudDrive::defaultEvictor(const fs::path&) {
    throw CloudReleaseRefused(CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::iCloudUnavailable));
}

// This system has no iCloud account to sign in to, so iCloud Drive is never switched on.
std::optional<ICloudUnavailable> LiveICloudDrive::unavailability() const {
    return ICloudUnavailable::of(ICloudUnavailable::Kind::off);
}

std::optional<bool> LiveICloudDrive::isSyncedFolder(const fs::path&) const {
    return false;
}

std::optional<CloudFileStatus> LiveICloudDrive::status(const fs::path&) const {
    return CloudFileStatus::notInCloud();
}

std::int64_t LiveICloudDrive::localSize(const fs::path&) const {
    return 0;
}

// No folder here is an iCloud Drive root, so every file lies outside iCloud Drive and the
// evictor is never reached.
void LiveICloudDrive::evict(const fs::path&) const {
    throw CloudReleaseRefused(CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::outsideICloudDrive));
}

} // namespace kestrane

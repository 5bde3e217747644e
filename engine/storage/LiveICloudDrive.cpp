/*
 * Answers the drive's questions from the local file system, with the identity lookup and the
 * eviction supplied as functions. Availability is settled in steps from identity to folder to
 * opening it, and evict checks the place before it hands the file on.
 */
#include "engine/storage/LiveICloudDrive.h"

#include "engine/storage/CloudReleaseRefused.h"
#include "engine/storage/ICloudRelease.h"
#include "platform/CloudAccount.h"
#include "platform/FileStatus.h"
#include "platform/HeldFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

// An empty function is replaced by the default, so the members can be called without a check.
LiveICloudDrive::LiveICloudDrive(fs::path home, Evictor evictor, IdentityProbe identity)
    : home_(std::move(home)),
      evictor_(evictor ? std::move(evictor) : Evictor(&LiveICloudDrive::defaultEvictor)),
      identity_(identity ? std::move(identity) : IdentityProbe(&CloudAccount::identityToken)) {}

void LiveICloudDrive::defaultEvictor(const fs::path&) {
    throw CloudReleaseRefused(CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::iCloudUnavailable));
}

// The first obstacle is the one reported; without an identity no folder is touched.
std::optional<ICloudUnavailable> LiveICloudDrive::unavailability() const {
    if (!identity_()) return ICloudUnavailable::of(ICloudUnavailable::Kind::off);
    if (auto folder = folderUnavailability()) return folder;
    // Opened only, not read: reading would date the folder.
    errno = 0;
    // The cleared errno keeps an older error out of the message; EIO stands in when none was set.
    if (!HeldFolder::open(cloudDocs()))
        return ICloudUnavailable::noAccessWith(std::generic_category().message(errno != 0 ? errno : EIO));
    return std::nullopt;
}

// No folder here carries iCloud state.
std::optional<bool> LiveICloudDrive::isSyncedFolder(const fs::path&) const {
    return false;
}

// No file here carries iCloud state: one that can be examined is not in iCloud.
std::optional<CloudFileStatus> LiveICloudDrive::status(const fs::path& file) const {
    if (!FileStatus::typeOf(file.c_str())) return std::nullopt;
    return CloudFileStatus::notInCloud();
}

// Counts allocated blocks, not the file's length. A failed status or missing block count gives 0,
// which a scan treats as nothing to release.
std::int64_t LiveICloudDrive::localSize(const fs::path& file) const {
    const auto status = FileStatus::of(AT_FDCWD, file.c_str());
    return status && status->hasBlocks ? status->allocatedSize() : 0;
}

void LiveICloudDrive::evict(const fs::path& file) const {
    if (!ICloudRelease::isInside(file, roots()))
        throw CloudReleaseRefused(CloudReleaseRefusal::of(CloudReleaseRefusal::Kind::outsideICloudDrive));
    evictor_(file);
}

} // namespace kestrane

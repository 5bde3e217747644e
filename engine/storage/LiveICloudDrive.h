#pragma once

#include "engine/storage/ICloudDrive.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {

// The real iCloud Drive of this machine. Linux has no iCloud account, so its identity probe finds
// none and the drive reads as switched off before any folder is looked at; the folder logic is
// kept so a drive with an identity examines its folders as designed. No file carries iCloud
// state here: every file is outside iCloud, and the default evictor refuses.
class LiveICloudDrive final : public ICloudDrive {
public:
    // Releases the local copy of one item; throws on failure. Callable from any thread.
    using Evictor = std::function<void(const std::filesystem::path&)>;
    // The user's iCloud identity; nothing when no account is signed in.
    using IdentityProbe = std::function<std::optional<std::string>()>;

    explicit LiveICloudDrive(std::filesystem::path home, Evictor evictor = {}, IdentityProbe identity = {});

    // The platform's eviction; there is none here, so it always fails.
    static void defaultEvictor(const std::filesystem::path& item);

    const std::filesystem::path& home() const override { return home_; }
    std::optional<ICloudUnavailable> unavailability() const override;
    std::optional<bool> isSyncedFolder(const std::filesystem::path& folder) const override;
    std::optional<CloudFileStatus> status(const std::filesystem::path& file) const override;
    std::int64_t localSize(const std::filesystem::path& file) const override;
    // Locates the roots anew and refuses a file below none of them before the evictor is called.
    void evict(const std::filesystem::path& file) const override;

private:
    std::filesystem::path home_;
    Evictor evictor_;
    IdentityProbe identity_;
};

} // namespace kestrane

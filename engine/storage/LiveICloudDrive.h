#pragma once

#include "engine/storage/ICloudDrive.h"

#include <filesystem>
#include <functional>

namespace kestrane {

// The real iCloud Drive of this machine. Linux has no iCloud: the drive reports iCloud Drive as
// switched off, knows no iCloud state, and never calls its evictor.
class LiveICloudDrive final : public ICloudDrive {
public:
    // Releases the local copy of one item; throws on failure. Callable from any thread.
    using Evictor = std::function<void(const std::filesystem::path&)>;

    explicit LiveICloudDrive(std::filesystem::path home, Evictor evictor = {});

    // The platform's eviction; there is none here, so it always fails.
    static void defaultEvictor(const std::filesystem::path& item);

    const std::filesystem::path& home() const override { return home_; }
    std::optional<ICloudUnavailable> unavailability() const override;
    std::optional<bool> isSyncedFolder(const std::filesystem::path& folder) const override;
    std::optional<CloudFileStatus> status(const std::filesystem::path& file) const override;
    std::int64_t localSize(const std::filesystem::path& file) const override;
    void evict(const std::filesystem::path& file) const override;

private:
    std::filesystem::path home_;
    Evictor evictor_;
};

} // namespace kestrane

#include "engine/storage/ICloudRelease.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/storage/CloudReleaseRefused.h"

#include <sys/stat.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

using Kind = CloudReleaseRefusal::Kind;

bool hasDotParts(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string_view part =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "." || part == "..") return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

} // namespace

std::optional<CloudReleaseRefusal> ICloudRelease::placeRefusal(const fs::path& file) {
    const std::string path = file.string();
    // A link on the way or another spelling of the path: the file might not be the one chosen.
    if (hasDotParts(path) || CanonicalPath::of(file) != path)
        return CloudReleaseRefusal::of(Kind::ambiguousPath);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return CloudReleaseRefusal::of(Kind::notAFile);
    if (info.st_nlink != 1) return CloudReleaseRefusal::of(Kind::hardLinked);
    return std::nullopt;
}

std::optional<CloudReleaseRefusal> ICloudRelease::statusRefusal(const CloudFileStatus& status) {
    if (!status.isInCloud) return CloudReleaseRefusal::of(Kind::notInCloud);
    if (status.hasConflicts) return CloudReleaseRefusal::of(Kind::conflict);
    if (status.isUploading) return CloudReleaseRefusal::of(Kind::uploading);
    if (!status.isUploaded) return CloudReleaseRefusal::of(Kind::notUploaded);
    if (status.download == CloudFileStatus::Download::outdated)
        return CloudReleaseRefusal::of(Kind::outdated);
    if (status.download == CloudFileStatus::Download::notDownloaded)
        return CloudReleaseRefusal::of(Kind::cloudOnly);
    return std::nullopt;
}

CloudReleaseResult ICloudRelease::release(const std::vector<ScanItem>& items, const ICloudDrive& drive) {
    CloudReleaseResult result;
    if (drive.unavailability()) {
        for (const auto& item : items)
            result.skipped.push_back({item, CloudReleaseRefusal::of(Kind::iCloudUnavailable)});
        return result;
    }
    for (const auto& item : items) {
        if (auto refusal = placeRefusal(item.url())) {
            result.skipped.push_back({item, std::move(*refusal)});
            continue;
        }
        const auto status = drive.status(item.url());
        if (!status) {
            result.skipped.push_back({item, CloudReleaseRefusal::of(Kind::statusUnreadable)});
            continue;
        }
        if (auto refusal = statusRefusal(*status)) {
            result.skipped.push_back({item, std::move(*refusal)});
            continue;
        }
        const std::int64_t size = drive.localSize(item.url());
        try {
            drive.evict(item.url());
            result.released.emplace_back(item.url(), size, item.modified());
        } catch (const CloudReleaseRefused& refused) {
            result.skipped.push_back({item, refused.refusal()});
        } catch (const std::exception& error) {
            result.skipped.push_back({item, CloudReleaseRefusal::failedWith(error.what())});
        } catch (...) {
            result.skipped.push_back({item, CloudReleaseRefusal::failedWith("Unbekannter Fehler.")});
        }
    }
    return result;
}

} // namespace kestrane

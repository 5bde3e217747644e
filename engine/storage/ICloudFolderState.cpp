#include "engine/storage/ICloudFolderState.h"

#include <system_error>

namespace kestrane {

ICloudFolderState ICloudFolderState::of(const std::filesystem::path& folder) {
    std::error_code error;
    // Absence (also a file on the way) is no error here; every other failure is.
    const auto status = std::filesystem::symlink_status(folder, error);
    if (status.type() == std::filesystem::file_type::not_found) return {Kind::missing, {}};
    if (error) return {Kind::unreadable, error.message()};
    switch (status.type()) {
    case std::filesystem::file_type::not_found:
        return {Kind::missing, {}};
    case std::filesystem::file_type::directory:
        return {Kind::folder, {}};
    default:
        return {Kind::notAFolder, {}};
    }
}

} // namespace kestrane

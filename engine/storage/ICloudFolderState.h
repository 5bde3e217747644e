#pragma once

#include <filesystem>
#include <string>

namespace kestrane {

// One folder as the iCloud drive sees it, examined without following a final link.
struct ICloudFolderState {
    enum class Kind {
        folder,     // a real folder
        missing,    // nothing there, or a part of the way is no folder
        notAFolder, // something else stands there, a link included
        unreadable, // it could not be examined
    };

    Kind kind = Kind::missing;
    // Only for `unreadable`: the system's text for the error.
    std::string message;

    static ICloudFolderState of(const std::filesystem::path& folder);

    bool operator==(const ICloudFolderState&) const = default;
};

} // namespace kestrane

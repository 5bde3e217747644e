#pragma once

#include <string>

namespace kestrane {

// Why iCloud Drive cannot be examined on this machine, with the explanation shown to the user.
struct ICloudUnavailable {
    enum class Kind { off, folderMissing, noAccess, outsideLibrary };

    Kind kind = Kind::off;
    // Only for `noAccess`: the system's text for the error.
    std::string message;

    static ICloudUnavailable of(Kind kind) { return {kind, {}}; }
    static ICloudUnavailable noAccessWith(std::string message) {
        return {Kind::noAccess, std::move(message)};
    }

    bool isNoAccess() const { return kind == Kind::noAccess; }
    std::string text() const;

    bool operator==(const ICloudUnavailable&) const = default;
};

} // namespace kestrane

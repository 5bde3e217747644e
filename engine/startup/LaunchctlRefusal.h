#pragma once

#include <string>

namespace kestrane {

// Why a launch item gets no launchctl action at all.
struct LaunchctlRefusal {
    enum class Kind { unreadable, notAddressable, macOS, incomplete };

    // `readError`: the item's own read error text.
    static LaunchctlRefusal unreadable(std::string readError) {
        return {Kind::unreadable, std::move(readError)};
    }
    static LaunchctlRefusal notAddressable() { return {Kind::notAddressable, {}}; }
    static LaunchctlRefusal macOS() { return {Kind::macOS, {}}; }
    // `detail`: what could not be read, as ProtectedLabels names it.
    static LaunchctlRefusal incomplete(std::string detail) { return {Kind::incomplete, std::move(detail)}; }

    Kind kind = Kind::notAddressable;
    // The payload of `unreadable` and `incomplete`; empty otherwise.
    std::string text;

    bool isIncomplete() const { return kind == Kind::incomplete; }
    // The German text shown beside the item and in stop notes.
    std::string message() const;

    bool operator==(const LaunchctlRefusal&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::LaunchctlRefusal> {
    std::size_t operator()(const kestrane::LaunchctlRefusal& refusal) const noexcept;
};

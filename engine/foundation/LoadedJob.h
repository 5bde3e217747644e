#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {

// launchd's answer for one label in one domain.
struct LoadedJob {
    enum class Kind { notLoaded, loaded };

    // The exit status of launchctl's "print" for a label launchd does not know.
    static constexpr std::int32_t unknownLabelStatus = 113;

    static LoadedJob notLoaded() { return {Kind::notLoaded, std::nullopt}; }
    // `path`: the property list launchd runs the job from; absent when it runs from no file.
    static LoadedJob loaded(std::optional<std::string> path) { return {Kind::loaded, std::move(path)}; }

    Kind kind = Kind::notLoaded;
    // Only for `loaded`.
    std::optional<std::string> path;

    bool operator==(const LoadedJob&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::LoadedJob> {
    std::size_t operator()(const kestrane::LoadedJob& job) const noexcept;
};

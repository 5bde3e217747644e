#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kestrane {

// How the stop of a launch job ended.
struct StopOutcome {
    enum class Kind { stopped, notRunningHere, refused };

    // The verdict of the check made right before a stop is shown or performed.
    struct Check {
        enum class Kind { proceed, refused, notLoaded };

        // `path`: the path launchd shows now for the job, which is this item's own file.
        static Check proceed(std::string path) { return {Kind::proceed, std::move(path)}; }
        static Check refused(std::string message) { return {Kind::refused, std::move(message)}; }
        static Check notLoaded() { return {Kind::notLoaded, {}}; }

        Kind kind = Kind::notLoaded;
        // The path of `proceed`, the German sentence of `refused`.
        std::string text;

        bool operator==(const Check&) const = default;
    };

    static StopOutcome stopped() { return {Kind::stopped, {}}; }
    static StopOutcome notRunningHere() { return {Kind::notRunningHere, {}}; }
    // `message`: one German sentence that begins with the item's label.
    static StopOutcome refused(std::string message) { return {Kind::refused, std::move(message)}; }

    Kind kind = Kind::notRunningHere;
    // Only for `refused`.
    std::string message;

    bool operator==(const StopOutcome&) const = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::StopOutcome> {
    std::size_t operator()(const kestrane::StopOutcome& outcome) const noexcept;
};

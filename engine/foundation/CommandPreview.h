#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrane {

// What the read-only preview of a command action measured: how much the action would free and
// how many things it would remove, or why that could not be told.
struct CommandPreview {
    // Absent when the preview cannot tell.
    std::optional<std::int64_t> reclaimableBytes = std::nullopt;
    // The bytes are a maximum, not an estimate.
    bool isUpperBound = false;
    std::optional<std::int64_t> itemCount = std::nullopt;
    // One line describing what was found; empty when nothing was measured.
    std::string summary = {};
    // Why there is no measurement.
    std::optional<std::string> error = std::nullopt;

    static CommandPreview failed(std::string message) {
        return {std::nullopt, false, std::nullopt, {}, std::move(message)};
    }

    bool operator==(const CommandPreview&) const = default;
};

} // namespace kestrane

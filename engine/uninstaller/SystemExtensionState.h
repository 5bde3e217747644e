#pragma once

#include "engine/foundation/ToolRead.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// Whether the system extensions an app brings are still active, judged from the listing that
// systemextensionsctl prints. Where that tool does not exist, the listing is unknown.
// Used like an enumeration: `SystemExtensionState::ended`, `switch (state)`, `state == ...`.
class SystemExtensionState {
public:
    enum Value { ended, stillActive, unknown };

    // Gives the listing, or nothing when it cannot be read; callable from any thread.
    using Reader = std::function<std::optional<std::string>()>;

    // The points where the listing is read; the defaults are the live ones.
    struct Tools {
        std::function<bool()> mayRunForReal = &SystemExtensionState::liveMayRunForReal;
        std::function<std::optional<ToolRead>(const std::filesystem::path&, const std::vector<std::string>&,
                                              std::chrono::seconds)>
            read = &SystemExtensionState::liveRead;
    };

    static constexpr std::string_view tool = "/usr/bin/systemextensionsctl";
    static constexpr std::chrono::seconds readLimit{10};
    // The marker of an active extension's line in the listing.
    static constexpr std::string_view activeMarker = "[activated enabled]";

    constexpr SystemExtensionState(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // "ended", "stillActive" or "unknown".
    std::string_view toString() const noexcept;

    // The bundle identifiers of the system extensions inside an app bundle
    // (Contents/Library/SystemExtensions/*.systemextension, in name order). Bundles that cannot be
    // read, have no identifier or whose names are not valid UTF-8 are skipped.
    static std::vector<std::string> identifiers(const std::filesystem::path& app);

    // `unknown` without a listing or without identifiers; `stillActive` when a line with the
    // active marker holds one of the identifiers as a word of its own; otherwise `ended`.
    static SystemExtensionState of(const std::vector<std::string>& identifiers,
                                   const std::optional<std::string>& listing);

    // The live reader: "systemextensionsctl list" with a limit of 10 seconds; only an exit status
    // of 0 gives text. Nothing in a test process.
    static std::optional<std::string> readList();
    static std::optional<std::string> readList(const Tools& tools);

private:
    static bool liveMayRunForReal();
    static std::optional<ToolRead> liveRead(const std::filesystem::path& tool,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::seconds limit);

    Value value_;
};

} // namespace kestrane

template <> struct std::hash<kestrane::SystemExtensionState> {
    std::size_t operator()(kestrane::SystemExtensionState state) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<kestrane::SystemExtensionState::Value>(state)));
    }
};

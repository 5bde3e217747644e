#pragma once

#include "engine/foundation/JobExpectation.h"
#include "engine/foundation/LaunchDomain.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace kestrane {

// One change to the live system as the startup-items engine makes it: shown to the user as its
// exact command text, run locally or with administrator rights, and sent inside a privileged
// request, where the helper rebuilds the text from this value and runs it only when both match.
// JSON: an object with one key, the case name, holding an object with one key per field.
class SystemChange {
public:
    // Boot out the job of `label` in `domain`, only while launchd still shows `expecting`.
    struct StopJob {
        std::string label;
        LaunchDomain domain;
        JobExpectation expecting;
        bool operator==(const StopJob&) const = default;
    };
    // Switch the job on (enable, then bootstrap from `plist`) or off (disable, then boot out).
    struct SetJob {
        std::string label;
        LaunchDomain domain;
        std::string plist;
        bool enabled = false;
        JobExpectation expecting;
        bool operator==(const SetJob&) const = default;
    };
    // Elect ("use") or ignore an app extension in PlugInKit.
    struct SetAppExtension {
        std::string bundleID;
        bool enabled = false;
        bool operator==(const SetAppExtension&) const = default;
    };
    // Move a plug-in bundle between its folder and the matching "Disabled" folder, never
    // replacing anything.
    struct MovePlugin {
        std::string from;
        std::string to;
        bool operator==(const MovePlugin&) const = default;
    };
    using Value = std::variant<StopJob, SetJob, SetAppExtension, MovePlugin>;

    static constexpr std::string_view launchctl = "/bin/launchctl";
    static constexpr std::string_view pluginkit = "/usr/bin/pluginkit";
    static constexpr std::string_view lsregister = "/System/Library/Frameworks/CoreServices.framework/"
                                                   "Frameworks/LaunchServices.framework/Support/lsregister";

    // An empty move; there so the record can be decoded in place.
    SystemChange() : value_(MovePlugin{}) {}
    SystemChange(Value value) : value_(std::move(value)) {}

    static SystemChange stopJob(std::string label, LaunchDomain domain, JobExpectation expecting);
    static SystemChange setJob(std::string label, LaunchDomain domain, std::string plist, bool enabled,
                               JobExpectation expecting);
    static SystemChange setAppExtension(std::string bundleID, bool enabled);
    static SystemChange movePlugin(std::string from, std::string to);

    const Value& value() const { return value_; }
    // The case's payload, or nullptr for another case.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    // Launchd changes in the system domain, and every plug-in move.
    bool needsAdmin() const;

    // The /bin/sh text that applies the change with these tool paths; a pure function of the
    // value and the paths. Every path, target and identifier is one quoted shell word.
    std::string command(std::string_view launchctlPath, std::string_view pluginkitPath) const;
    // With the standard tool paths; the privileged helper always uses this form.
    std::string command() const { return command(launchctl, pluginkit); }

    bool operator==(const SystemChange&) const = default;

private:
    Value value_;
};

void to_json(nlohmann::json& json, const SystemChange& change);
// Throws nlohmann::json errors: not exactly one known case key ("Invalid number of keys found,
// expected one."), a missing field or a field of the wrong type.
void from_json(const nlohmann::json& json, SystemChange& change);

} // namespace kestrane

template <> struct std::hash<kestrane::SystemChange> {
    std::size_t operator()(const kestrane::SystemChange& change) const noexcept;
};

#pragma once

#include "engine/maintenance/MaintenanceTask.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrane {

// A user default that switches off one of the system's safeguards, found switched on.
struct WeakenedSetting {
    // The defaults domain, or WeakenedSettings::globalDomain.
    std::string domain;
    std::string key;
    std::string title;
    std::string explanation;

    // Domain, a blank, key.
    std::string id() const;
    // "/usr/bin/defaults delete <domain> <key>", the global domain as "-g", each word quoted for
    // /bin/sh where it needs it.
    std::string resetCommand() const;
    // The reset as a plain task of the current user (no administrator rights).
    MaintenanceTask resetTask() const;

    bool operator==(const WeakenedSetting&) const = default;
};

// The few defaults old tuning tools set to switch safeguards off, and whether they are on.
namespace WeakenedSettings {

inline constexpr std::string_view globalDomain = "NSGlobalDomain";

// A stored value as far as the checks tell kinds apart: a Boolean, a number (a real one cut
// towards zero), a text, or any other kind (date, data, array, dictionary).
using Value = std::variant<std::monostate, bool, std::int64_t, std::string>;
// The value stored for (domain, key), or none.
using ValueSource = std::function<std::optional<Value>(const std::string& domain, const std::string& key)>;

// The settings looked for, in the order they are listed.
std::vector<WeakenedSetting> checks();
// Whether a stored value switches its setting on: true, a number other than 0, or the text
// "yes", "true" or "1" in any case.
bool isSwitchedOn(const Value& value);
// The checks whose value from `source` is switched on, in table order.
std::vector<WeakenedSetting> found(const ValueSource& source);
// The user's own value from "<home>/Library/Preferences/<domain>.plist" (".GlobalPreferences.plist"
// for the global domain); values kept for one host only (ByHost) are never read.
std::optional<Value> liveValue(const std::filesystem::path& home, const std::string& domain,
                               const std::string& key);
// found() over the home's values.
std::vector<WeakenedSetting> live(const std::filesystem::path& home);

} // namespace WeakenedSettings

} // namespace kestrane

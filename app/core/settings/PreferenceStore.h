#pragma once

#include "app/core/settings/PreferenceValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

// A key-value store of property-list values. Settings, the ignore list, the alert state and the
// keep-awake settings all read and write through it.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // The value under the key when it is a text; nothing otherwise.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    // The value under the key, of whatever kind it is; nothing when absent or unreadable.
    virtual std::optional<PreferenceValue> object(std::string_view key) const = 0;
    // Stores the value under the key; no value removes the key.
    virtual void set(std::optional<PreferenceValue> value, std::string_view key) = 0;
    virtual void removeObject(std::string_view key) = 0;
    // Why the store does not use its folder (in German, naming the folder), or nothing while it
    // does; a store that keeps no folder never refuses one.
    virtual std::optional<std::string> refusal() const { return std::nullopt; }
};

} // namespace kestrane

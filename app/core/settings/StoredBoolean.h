#pragma once

#include "app/core/settings/PreferenceStore.h"

#include <optional>

namespace kestrane {

// The one reading rule for a stored Boolean: a Boolean, or a number 0 or 1 standing for one;
// anything else is no Boolean.
inline std::optional<bool> storedBoolean(const PreferenceStore& store, const char* key) {
    const auto value = store.object(key);
    if (!value) return std::nullopt;
    if (const auto boolean = value->boolean()) return boolean;
    if (const auto number = value->number()) {
        if (*number == 0) return false;
        if (*number == 1) return true;
    }
    return std::nullopt;
}

} // namespace kestrane

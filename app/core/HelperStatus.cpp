/*
 * Translates helper states to and from their text through one table read in both directions, so a
 * name written by one function is recognised by the other.
 */
#include "app/core/HelperStatus.h"

#include <array>
#include <utility>

namespace kestrane {

namespace {

constexpr std::array<std::pair<HelperStatus, std::string_view>, 4> names{{
    {HelperStatus::notRegistered, "notRegistered"},
    {HelperStatus::enabled, "enabled"},
    {HelperStatus::requiresApproval, "requiresApproval"},
    {HelperStatus::notFound, "notFound"},
}};

} // namespace

std::string_view toString(HelperStatus status) {
    for (const auto& [value, name] : names)
        if (value == status) return name;
    // Reached for a value outside the enum, such as one cast from an integer 7.
    return "notFound";
}

std::optional<HelperStatus> helperStatusFromString(std::string_view text) {
    for (const auto& [value, name] : names)
        if (name == text) return value;
    return std::nullopt;
}

} // namespace kestrane

/*
 * Looks up one key and passes its text on only when every character fits the expected form.
 */
#include "shared/widgets/SigningTeam.h"

#include <algorithm>

namespace kestrane {

std::optional<std::string> SigningTeam::team(const std::map<std::string, Value>& information) {
    const auto found = information.find(std::string(teamKey));
    if (found == information.end()) return std::nullopt;
    const auto* text = std::get_if<std::string>(&found->second);
    if (text == nullptr || text->empty()) return std::nullopt;
    // all_of is true for an empty range, so the emptiness test above cannot be dropped.
    if (!std::all_of(text->begin(), text->end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
        return std::nullopt;
    return *text;
}

} // namespace kestrane

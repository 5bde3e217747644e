#pragma once

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace kestrane::ui {

enum class SelectionState { none, some, all };

std::string title(SelectionState state);
std::string_view toString(SelectionState state);

// The selection facts of one list: what it shows and what "Alle auswählen" would select.
template <class Id> struct ListSelection {
    // A subset of `listed`.
    std::set<Id> selectable;
    std::set<Id> listed;

    // Selected identifiers that are not listed do not count.
    SelectionState state(const std::set<Id>& selected) const {
        std::set<Id> shown;
        std::set_intersection(selected.begin(), selected.end(), listed.begin(), listed.end(),
                              std::inserter(shown, shown.end()));
        if (shown.empty()) return SelectionState::none;
        if (selectable.empty()) return SelectionState::some;
        return std::includes(shown.begin(), shown.end(), selectable.begin(), selectable.end())
                   ? SelectionState::all
                   : SelectionState::some;
    }
};

} // namespace kestrane::ui

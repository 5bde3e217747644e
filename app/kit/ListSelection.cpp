/*
 * Gives each selection state a German title for display and an English name.
 */
#include "app/kit/ListSelection.h"

namespace kestrane::ui {

std::string title(SelectionState state) {
    switch (state) {
    case SelectionState::none:
        return "Keine";
    case SelectionState::some:
        return "Einige";
    case SelectionState::all:
        return "Alle";
    }
    // Reached only by a value outside the enumerators, which is treated as none.
    return "Keine";
}

std::string_view toString(SelectionState state) {
    switch (state) {
    case SelectionState::none:
        return "none";
    case SelectionState::some:
        return "some";
    case SelectionState::all:
        return "all";
    }
    return "none";
}

} // namespace kestrane::ui

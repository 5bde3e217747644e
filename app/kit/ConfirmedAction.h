#pragma once

#include "app/kit/Confirmation.h"

#include <functional>

namespace kestrane::ui {

// A confirmation and the work it guards. `run` is called on the GUI thread when the user confirms;
// it may hand work to other threads and reports its own outcome through its screen's model.
struct ConfirmedAction {
    Confirmation confirmation;
    std::function<void()> run;
};

} // namespace kestrane::ui

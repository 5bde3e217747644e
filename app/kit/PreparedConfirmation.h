#pragma once

#include "app/kit/ConfirmedAction.h"

#include <QUuid>
#include <functional>

namespace kestrane::ui {

// One opened confirmation. `id` is new each time a confirmation opens; it identifies the sheet
// and keys the guard against starting the same confirmation twice.
struct PreparedConfirmation {
    QUuid id;
    ConfirmedAction confirmed;
    // The screen's busy test (a scan or another action runs in its area), GUI thread.
    std::function<bool()> isBusy;
};

} // namespace kestrane::ui

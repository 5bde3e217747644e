#pragma once

#include "engine/cleanup/ScanJob.h"

namespace kestrane::ui {

// Posts work to the GUI thread's event loop; callable from any thread. The executor of every
// scan job the app's models own.
struct MainThread {
    static void post(std::function<void()> work);
    static ScanJob::Executor executor();
};

} // namespace kestrane::ui

#pragma once

#include "platform/WorkerPool.h"

namespace kestrane::ui {

// The app's own background work (previews, the island's readings), on the worker pool and apart
// from Qt's global pool: Qt's raster painting hands parts of large fills to the global pool and
// waits for them on the thread that paints, so work of ours queued there would hold a frame until
// it ended. The app waits for it at exit.
//     backgroundWork().start([] { … });
TaskGroup& backgroundWork();

} // namespace kestrane::ui

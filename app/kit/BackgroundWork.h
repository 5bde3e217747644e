#pragma once

#include <QThreadPool>

namespace kestrane::ui {

// The threads the app's own background work runs on (previews, the island's readings), apart from
// Qt's global pool: Qt's raster painting hands parts of large fills to the global pool and waits for
// them on the thread that paints, so work of ours queued there would hold a frame until it ended.
//     backgroundWork().start([] { … });
QThreadPool& backgroundWork();

} // namespace kestrane::ui

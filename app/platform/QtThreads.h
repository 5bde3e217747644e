#pragma once

namespace kestrane {

// Qt's own threads, as the app sees them; the app's work runs on the worker pool instead.
struct QtThreads {
    // Whether the caller runs on the thread of the application object (false without one).
    static bool onGuiThread();
    // Qt's raster painting splits every large fill into parts for its global pool and waits for
    // them. The frames of an idle window change little, and waking a thread per core for each fill
    // costs more than the fill itself; one helper thread keeps the hand-off cheap. Called once at
    // start, before any window paints.
    static void limitPaintHelpers();

    QtThreads() = delete;
};

} // namespace kestrane

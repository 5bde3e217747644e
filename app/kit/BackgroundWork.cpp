#include "app/kit/BackgroundWork.h"

namespace kestrane::ui {

QThreadPool& backgroundWork() {
    // Like Qt's global pool, it waits at exit for the work it was given.
    static QThreadPool pool;
    return pool;
}

} // namespace kestrane::ui

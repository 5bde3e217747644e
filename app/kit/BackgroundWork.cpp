#include "app/kit/BackgroundWork.h"

namespace kestrane::ui {

TaskGroup& backgroundWork() {
    // Like Qt's global pool, it waits at exit for the work it was given.
    static TaskGroup work;
    return work;
}

} // namespace kestrane::ui

#include "engine/foundation/ConcurrentWork.h"

#include <algorithm>
#include <unistd.h>

namespace kestrane {

int ConcurrentWork::workersFor(long processors) {
    return static_cast<int>(std::min(std::max(processors - 2, 1L), 8L));
}

int ConcurrentWork::workers() {
    static const int count = workersFor(::sysconf(_SC_NPROCESSORS_ONLN));
    return count;
}

} // namespace kestrane

/*
 * Turns the processor count into a worker count: two fewer, held within 1 to 8, so 4 gives 2 and
 * 16 gives 8.
 */
#include "engine/foundation/ConcurrentWork.h"

#include "platform/Machine.h"

#include <algorithm>

namespace kestrane {

int ConcurrentWork::workersFor(long processors) {
    return static_cast<int>(std::min(std::max(processors - 2, 1L), 8L));
}

int ConcurrentWork::workers() {
    static const int count = workersFor(Machine::onlineProcessors());
    return count;
}

} // namespace kestrane

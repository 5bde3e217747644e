/*
 * Asks the kernel for the machine name and processor counts, falling back on failure to an empty
 * name or to a count of at least 1.
 */
#include "platform/Machine.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kestrane {

std::string Machine::architecture() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.machine;
}

bool Machine::isArm64() {
    static const bool arm64 = [] {
        const std::string machine = architecture();
        return machine == "aarch64" || machine == "arm64";
    }();
    return arm64;
}

int Machine::onlineProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

int Machine::usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the kernel's mask is larger than the 1024 processors of cpu_set_t; the online
    // count then stands in.
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return onlineProcessors();
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : onlineProcessors();
}

} // namespace kestrane

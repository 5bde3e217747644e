#include "platform/DiskSpaceRecovery.h"

#include <dlfcn.h>

namespace kestrane {

bool DiskSpaceRecovery::available() {
    // The library stays open: the functions would be used for the rest of the process.
    void* handle = ::dlopen(library, RTLD_NOW);
    return handle != nullptr && ::dlsym(handle, "CSDiskSpaceStartRecovery") != nullptr &&
           ::dlsym(handle, "CSDiskSpaceCancelRecovery") != nullptr;
}

} // namespace kestrane

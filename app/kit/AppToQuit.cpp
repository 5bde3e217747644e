/*
 * Builds the quit sheet's ids for single processes.
 */
#include "app/kit/AppToQuit.h"

namespace kestrane::ui {

std::string AppToQuit::processID(std::int32_t pid) {
    // Pid 42 gives "process:42".
    return "process:" + std::to_string(pid);
}

} // namespace kestrane::ui

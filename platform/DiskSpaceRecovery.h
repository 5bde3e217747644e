#pragma once

namespace kestrane {

// The system's disk-space recovery functions, looked up by name in the system library that
// provides them. No library here provides them, so the lookup fails and callers report that the
// call is missing.
class DiskSpaceRecovery {
public:
    DiskSpaceRecovery() = delete;

    static constexpr const char* library = "/System/Library/Frameworks/CoreServices.framework/CoreServices";

    // Whether the library opens and names both the start and the cancel function.
    static bool available();
};

} // namespace kestrane

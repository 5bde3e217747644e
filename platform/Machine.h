#pragma once

#include <string>

namespace kestrane {

// What the kernel says about the processor this process runs on.
class Machine {
public:
    // The hardware name of uname(2) ("x86_64", "aarch64", …); empty when it cannot be read.
    static std::string architecture();
    // Whether the processor runs 64-bit Arm code natively: the stand-in for a Mac with Apple
    // silicon. Worked out once.
    static bool isArm64();
    // The processors online now; at least 1.
    static int onlineProcessors();
    // The processors this process may run on (its affinity mask, as `taskset` narrows it); the
    // online count where the mask cannot be read; at least 1.
    static int usableProcessors();
};

} // namespace kestrane

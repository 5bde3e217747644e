#pragma once

namespace kestrane {

// Whether this process is a test binary. The test harness's main() marks it before any test
// runs; the flag lives in memory only, so programs a test starts (for example the helper daemon
// over a fixture system root) are not affected, and no environment variable can leak it.
// Every runner of system-changing commands refuses to run anything while it is set.
class TestProcess {
public:
    static bool isActive() noexcept;
    static void markActive() noexcept;
};

} // namespace kestrane

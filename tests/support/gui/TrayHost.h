#pragma once

#include "tests/fixtures/TempDir.h"

#include <string>
#include <sys/types.h>

namespace kestrane::testing {

// A tray host on the test's session bus: a stand-in StatusNotifier watcher that notes the items
// registering with it, ended with the object.
class TrayHost {
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Whether the watcher runs.
    bool started() const { return mock_ > 0; }
    // The service name of the first item that registered; empty before one did.
    std::string item() const;
    // A click on the icon at (x, y) on the screen, as the host passes it on. Answered by this very
    // process when the icon is its own, so it never waits for the answer.
    void activate(int x = 40, int y = 10) const;

private:
    TempDir folder_{"tray"};
    pid_t mock_ = 0;
};

} // namespace kestrane::testing

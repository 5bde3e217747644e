#pragma once

#include "tests/fixtures/TempDir.h"

#include <string>
#include <sys/types.h>

namespace kestrane::testing {

// A private session bus: a dbus-daemon of its own, with no activatable services, ended with the
// object. A test that owns a bus name or starts the app gives it this bus, so that no other test
// of the same process meets its names.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The address to connect to ("unix:path=…"); empty when the daemon did not start.
    const std::string& address() const { return address_; }

private:
    TempDir dir_{"bus"};
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace kestrane::testing

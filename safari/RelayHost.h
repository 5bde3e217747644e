#pragma once

#include "safari/NativeMessages.h"
#include "safari/ServerOwner.h"

#include <optional>
#include <string>

namespace kestrane::safari {

// The relay as the browser starts it: every message {"frame": text} is relayed on its own, in
// order, and answered {"registered": true|false}, until the input ends. Runs on a thread with a Qt
// event loop available (the process's main thread).
class RelayHost {
public:
    RelayHost(NativeMessages messages, ServerOwner server);

    // The exit status: 0 at the input's end, 1 after a refused message or a lost output.
    int run();

    // The text under "frame" of a message; absent for anything else.
    static std::optional<std::string> frameOf(const std::string& message);

private:
    bool relay(const std::optional<std::string>& frame);
    bool reply(bool registered);

    NativeMessages messages_;
    ServerOwner server_;
};

} // namespace kestrane::safari

#pragma once

#include "helper/IdleExit.h"
#include "platform/Error.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The daemon's command line: `KestraneHelper [--socket PATH] --client PROGRAM [--system-root DIR]
// [--idle-exit SECONDS]`. The live unit passes only --client (systemd hands over the socket); tests
// and hand starts name a socket, and tests a fixture system root and a shorter idle time.
struct HelperOptions {
    // A command line that cannot be read; what() names the problem.
    class UsageError : public Error {
    public:
        using Error::Error;
    };

    std::optional<std::filesystem::path> socket;
    std::optional<std::filesystem::path> client;
    std::filesystem::path systemRoot = "/";
    // How long the helper serves on after its start or its last reply before it ends; the socket
    // unit starts it again for the next request.
    std::chrono::seconds idleExit = IdleExit::helperIdle;

    // The arguments after the program name. Throws UsageError for an unknown option, a missing
    // value, a repeated option, a path that is not absolute or an idle time that is no whole number
    // of seconds from 1 to a day.
    static HelperOptions parse(const std::vector<std::string>& arguments);

    static const std::string& usage();
};

} // namespace kestrane

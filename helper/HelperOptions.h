#pragma once

#include "platform/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The daemon's command line: `KestraneHelper [--socket PATH] --client PROGRAM [--system-root DIR]`.
// The live unit passes only --client (systemd hands over the socket); tests and hand starts name
// a socket, and tests a fixture system root.
struct HelperOptions {
    // A command line that cannot be read; what() names the problem.
    class UsageError : public Error {
    public:
        using Error::Error;
    };

    std::optional<std::filesystem::path> socket;
    std::optional<std::filesystem::path> client;
    std::filesystem::path systemRoot = "/";

    // The arguments after the program name. Throws UsageError for an unknown option, a missing
    // value, a repeated option or a path that is not absolute.
    static HelperOptions parse(const std::vector<std::string>& arguments);

    static const std::string& usage();
};

} // namespace kestrane

#pragma once

#include "tests/fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrane::testing {

// A stand-in for a desktop tool: a shell script `name` in `dir` that runs `body`.
inline std::filesystem::path scriptTool(const TempDir& dir, const std::string& name,
                                        const std::string& body) {
    namespace fs = std::filesystem;
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return path;
}

} // namespace kestrane::testing

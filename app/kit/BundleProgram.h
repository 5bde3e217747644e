#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrane::ui {

// One running process whose executable lies inside a bundle.
struct BundleProgram {
    std::int32_t pid = 0;
    // The bundle that was asked about, as given.
    std::filesystem::path bundle;
    // The absolute path of the process's executable.
    std::string path;
    // Whether the desktop knew an application record for the pid when the record was made.
    bool isApp = false;

    bool operator==(const BundleProgram&) const = default;
};

} // namespace kestrane::ui

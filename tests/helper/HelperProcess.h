#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrane::testing {

// The real helper binary, started by a test with its standard error going to a file. Killed and
// reaped when the object goes away, should it still run.
class HelperProcess {
public:
    // Starts KESTRANE_HELPER_PATH with `arguments`. With `asNobody`, the child drops to the user
    // and group "nobody" before exec, and exits 99 instead when the drop did not take.
    HelperProcess(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile,
                  bool asNobody = false);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The exit status (128 + signal for a killed process), or none while it still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Everything written to standard error so far.
    std::string errors() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path errorFile_;
};

// Drops this (forked) process to nobody for good; false when it is still root afterwards.
bool becomeNobody();

} // namespace kestrane::testing

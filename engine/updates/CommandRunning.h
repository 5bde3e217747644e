#pragma once

#include "engine/foundation/CommandResult.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

// Runs a command-line tool and answers its exit code and standard output. Never throws.
class CommandRunning {
public:
    virtual ~CommandRunning() = default;
    virtual CommandResult run(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments, std::stop_token stop = {}) const = 0;
};

} // namespace kestrane

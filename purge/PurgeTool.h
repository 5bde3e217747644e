#pragma once

#include "shared/purge/PurgeRun.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {

// What the purge tool asks of the system: the recovery call and the volume's free space.
class PurgeBackend {
public:
    using Completion = std::function<void(std::int64_t value, std::optional<std::string> error)>;

    virtual ~PurgeBackend() = default;
    // Whether the recovery functions are there.
    virtual bool load() = 0;
    // The volume's available bytes; absent when it names none.
    virtual std::optional<std::int64_t> available(const std::filesystem::path& volume) = 0;
    // Starts the recovery, returns promptly with the token set (when there is one) and calls
    // `completion` once, from any thread, with the free bytes afterwards or an error.
    virtual void start(const std::filesystem::path& volume, std::int64_t target,
                       std::optional<PurgeRun::Token>& token, Completion completion) = 0;
    virtual void cancel(const PurgeRun::Token& token) = 0;
};

struct PurgeLimits {
    double timeLimit = PurgeRequest::timeLimit;
    double startGrace = PurgeRequest::startGrace;
};

// The purge tool: `KestranePurge <volume> <bytes>`. Prints the freed bytes and exits 0, or
// prints one line on standard error and exits with the failure's code (1 to 7). Never returns.
[[noreturn]] void runPurgeTool(int argc, char** argv, PurgeBackend& backend, PurgeLimits limits = {});

} // namespace kestrane

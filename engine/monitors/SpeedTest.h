#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>

namespace kestrane {

// The sequential speeds of a disk, in bytes per second of the bytes written and read back.
struct SpeedTestResult {
    std::int64_t bytes = 0;
    double writeBytesPerSecond = 0;
    double readBytesPerSecond = 0;
    bool operator==(const SpeedTestResult&) const = default;
};

// Why a speed test did not give a result; what() is the German text the health page shows.
class SpeedTestError : public Error {
public:
    enum class Kind { notEnoughSpace, failed, cancelled };

    static SpeedTestError notEnoughSpace(std::int64_t needed, std::int64_t free);
    // `reason`: the system's message for the error, or "EOF" for a file that ended early.
    static SpeedTestError failed(const std::string& reason);
    static SpeedTestError cancelled();

    Kind kind() const { return kind_; }
    std::int64_t needed() const { return needed_; }
    std::int64_t free() const { return free_; }
    const std::string& reason() const { return reason_; }

private:
    SpeedTestError(Kind kind, const std::string& message, std::int64_t needed, std::int64_t free,
                   std::string reason)
        : Error(message), kind_(kind), needed_(needed), free_(free), reason_(std::move(reason)) {}

    Kind kind_;
    std::int64_t needed_;
    std::int64_t free_;
    std::string reason_;
};

} // namespace kestrane

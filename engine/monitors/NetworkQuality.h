#pragma once

#include "platform/Error.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrane {

// The measured internet connection and its rating.
struct NetworkQualityResult {
    enum class Verdict { veryGood, good, basic, slow };

    double downloadBitsPerSecond = 0;
    double uploadBitsPerSecond = 0;
    std::optional<double> latencyMilliseconds;

    bool operator==(const NetworkQualityResult&) const = default;
    Verdict verdict() const;
};

// Why a test gave no result; what() is the text the menu bar shows.
class NetworkQualityError : public Error {
public:
    enum class Kind { failed, cancelled };
    static NetworkQualityError failed(const std::string& message) { return {Kind::failed, message}; }
    static NetworkQualityError cancelled() { return {Kind::cancelled, "Der Test wurde abgebrochen."}; }
    Kind kind() const { return kind_; }

private:
    NetworkQualityError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind_;
};

// The internet speed test: the system's network-quality tool run for its machine-readable report.
// This system has no such tool, so the test is not available here; the tool and its time limit
// are parameters for a tool that stands in.
struct NetworkQuality {
    static constexpr const char* tool = "/usr/bin/networkQuality";
    static constexpr std::chrono::seconds limit{60};

    static bool isAvailable(const std::filesystem::path& program = tool);
    // Runs the tool; throws NetworkQualityError. Stopping the token ends the tool.
    static NetworkQualityResult measure(std::stop_token stop = {},
                                        const std::filesystem::path& program = tool,
                                        std::chrono::duration<double> within = limit);
    // "dl_throughput" and "ul_throughput" (required) and "base_rtt" of the report.
    static std::optional<NetworkQualityResult> parse(std::string_view report);
};

} // namespace kestrane

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The user's simulators and the installed simulator runtimes, read from the simulator service's
// own bookkeeping files without starting any tool. Strict: a device list that looks inconsistent
// in any way is unknown as a whole, so that no action is built on a misread folder.
struct SimulatorInventory {
    using Date = std::chrono::system_clock::time_point;

    struct Device {
        std::string udid;
        std::string name;    // the UDID when the device has no name
        std::string runtime; // e.g. "com.apple.CoreSimulator.SimRuntime.iOS-17-2"
        std::optional<Date> lastUsed;
        std::int64_t state = 0;

        bool isBooted() const { return state == 3; }
        friend bool operator==(const Device&, const Device&) = default;
    };

    struct RuntimeImage {
        std::string uuid;
        std::string runtime;
        friend bool operator==(const RuntimeImage&, const RuntimeImage&) = default;
    };

    // The bookkeeping files are small; a larger one is unreadable.
    static constexpr std::size_t largestFile = 1024 * 1024;

    // Every simulator device of the user, sorted by name (plain code-point order, stable); absent
    // when the list is unknown.
    static std::optional<std::vector<Device>> devices(const std::filesystem::path& home);
    // The devices last used before `now` less `days` days that are not booted, in the given order.
    static std::vector<Device> idle(const std::vector<Device>& devices, int days, Date now);
    // "iOS 17.2" for "com.apple.CoreSimulator.SimRuntime.iOS-17-2".
    static std::string runtimeName(std::string_view identifier);
    // The installed runtime images in list order; empty when the list cannot be read.
    static std::vector<RuntimeImage> runtimeImages(const std::filesystem::path& systemRoot);
    // The installed images no simulator uses; empty while the devices are unknown.
    static std::vector<RuntimeImage> unusedRuntimes(const std::filesystem::path& home,
                                                    const std::filesystem::path& systemRoot);

    // Whether the text is a UUID in its usual form (8-4-4-4-12 hexadecimal digits, any case).
    static bool isUUID(std::string_view text);

    SimulatorInventory() = delete;
};

} // namespace kestrane

#pragma once

#include "engine/foundation/ScanCategory.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// The device symbol folders Xcode copies per connected device: those a newer system version of
// the same device replaced, and those unchanged for a long time. Xcode copies them again on the
// next connection.
class DeviceSupportFinder {
public:
    using Date = std::chrono::system_clock::time_point;

    // A folder name "<model> <version> (<build>) <suffix>".
    struct Name {
        std::string model;
        std::string version;
        std::string build;
        std::string suffix;
        friend bool operator==(const Name&, const Name&) = default;
    };

    static constexpr std::string_view categoryID = "xcodeDeviceSupport";
    static const std::string& title();
    static const std::vector<std::string>& roots();

    // The home folder is kept in canonical form.
    DeviceSupportFinder(const std::filesystem::path& home, Date now, int minAgeDays);
    std::string detail() const;

    // A requested stop gives the category without items.
    ScanCategory scan(std::stop_token stop = {}) const;
    static std::optional<Name> parse(std::string_view folderName);

private:
    std::filesystem::path home_;
    Date now_;
    int minAgeDays_;
};

} // namespace kestrane

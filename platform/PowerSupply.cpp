#include "platform/PowerSupply.h"

#include <fstream>
#include <string>
#include <system_error>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// The first line of a small attribute file, empty when it cannot be read.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

std::optional<bool> PowerSupply::onBattery(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    bool discharging = false;
    for (const fs::directory_entry& entry : entries) {
        const std::string type = attribute(entry.path() / "type");
        if (type == "Mains" && attribute(entry.path() / "online") == "1") return false;
        if (type == "Battery" && attribute(entry.path() / "status") == "Discharging") discharging = true;
    }
    if (discharging) return true;
    return std::nullopt;
}

} // namespace kestrane

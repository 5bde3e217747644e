#pragma once

#include "app/core/IgnoreArea.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace kestrane {

// One thing the user chose to leave alone in one area.
struct IgnoredItem {
    IgnoreArea area;
    // File areas: the standardized absolute path; uninstaller and updates: the bundle identifier.
    std::string key;
    std::string name;
    std::string detail;

    // "<area>|<key>": two items with the same id are one entry for adding and putting back.
    std::string id() const;
    // The key of a file: its path as the platform standardizes a file URL ("." and ".." and empty
    // components removed, no trailing separator).
    static std::string fileKey(const std::filesystem::path& file);

    friend bool operator==(const IgnoredItem&, const IgnoredItem&) = default;
};

} // namespace kestrane

template <> struct std::hash<kestrane::IgnoredItem> {
    std::size_t operator()(const kestrane::IgnoredItem& item) const noexcept;
};

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrane {

// One file or folder a finder found. Fields are fixed at creation; the class stays assignable so
// lists of items can be filtered in place.
class ScanItem {
public:
    using Date = std::chrono::system_clock::time_point;

    // An item only holds knowledge when a note says what it is; without a note the flag is dropped.
    ScanItem(std::filesystem::path url, std::int64_t size, std::optional<Date> modified = std::nullopt,
             std::optional<std::string> note = std::nullopt, bool holdsKnowledge = false);

    const std::filesystem::path& id() const { return url_; }
    const std::filesystem::path& url() const { return url_; }
    std::int64_t size() const { return size_; }
    const std::optional<Date>& modified() const { return modified_; }
    const std::optional<std::string>& note() const { return note_; }
    bool holdsKnowledge() const { return holdsKnowledge_; }

    friend bool operator==(const ScanItem&, const ScanItem&) = default;

private:
    std::filesystem::path url_;
    std::int64_t size_;
    std::optional<Date> modified_;
    std::optional<std::string> note_;
    bool holdsKnowledge_;
};

} // namespace kestrane

template <> struct std::hash<kestrane::ScanItem> {
    std::size_t operator()(const kestrane::ScanItem& item) const noexcept;
};

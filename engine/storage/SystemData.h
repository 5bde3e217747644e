#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// One named part of what the system reports as System Data.
struct SystemDataPart {
    std::string id;
    std::string title;
    std::string detail;
    std::optional<std::int64_t> size; // absent when unknown
    bool isLowerBound = false;        // part of the area could not be measured
    bool operator==(const SystemDataPart&) const = default;
};

// The free space of the startup volume.
struct StartupDisk {
    // statvfs of "/": the blocks available to unprivileged users times the fragment size.
    static std::optional<std::int64_t> freeSpace();
};

// System Data broken into nine named parts, measured below a system root.
class SystemData {
public:
    using CountSource = std::function<std::optional<std::int64_t>()>;
    using ByteSource = std::function<std::optional<std::int64_t>()>;

    struct Measurement {
        std::int64_t size = 0;
        bool isPartial = false;
        // Whether the folder exists at all: a part none of whose folders is there (on this system
        // the place may not exist) was not measured, rather than measured empty.
        bool isThere = true;
        bool operator==(const Measurement&) const = default;
    };

    // The nine parts, largest first (unknown sizes last, table order among equals). A part none of
    // whose folders exists has no size. The snapshot
    // count comes from no tool here (Time Machine is absent), the purgeable bytes from the
    // maintenance engine's estimate for "/". A stop ends the measuring early; nine parts still come.
    static std::vector<SystemDataPart> read(const std::filesystem::path& root, std::stop_token stop = {});
    static std::vector<SystemDataPart> read(const std::filesystem::path& root, const CountSource& snapshots,
                                            const ByteSource& purgeable, std::stop_token stop = {});

    // Allocated bytes of the files below a folder (hidden ones and package contents included, links
    // not followed, hard links at each path). A folder that does not exist counts 0, is whole and is not
    // there; one that exists but cannot be read, or holds places that cannot be read, is partial.
    static Measurement measure(const std::filesystem::path& folder, std::stop_token stop = {});

    // The number of local Time Machine snapshots from the given tool ("tmutil listlocalsnapshots /",
    // at most 10 seconds); nothing without a tool or when it does not succeed.
    static std::optional<std::int64_t> localSnapshots(const std::optional<std::filesystem::path>& tmutil,
                                                      std::stop_token stop = {});
    // The lines of the tool's output that name a Time Machine snapshot.
    static std::int64_t snapshotCount(std::string_view text);

    SystemData() = delete;
};

} // namespace kestrane

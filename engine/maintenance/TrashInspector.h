#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrane {

// One Trash folder of the user and what lies in it.
struct TrashBin {
    std::filesystem::path url;
    // Absent for the home Trash; the volume's folder name for a volume's Trash.
    std::optional<std::string> volumeName;
    // Bytes on disk; absent when the bin cannot be read.
    std::optional<std::int64_t> size;
    // Entries directly in the bin, ".DS_Store" left out; absent when the bin cannot be read.
    std::optional<std::int64_t> itemCount;

    const std::filesystem::path& id() const { return url; }
    bool isReadable() const { return size.has_value(); }

    bool operator==(const TrashBin&) const = default;
};

// Finds and measures the user's Trash bins. Nothing fails outward: an unreadable place is a bin
// without size and count. Walks every folder in every bin, so callers stay off the main thread.
class TrashInspector {
public:
    TrashInspector() = delete;

    enum class Presence { present, missing, unreadable };

    // The home Trash first (always, present or not), then, when a mount table is given, the bins
    // on its volumes ordered by the mount point's last component.
    static std::vector<TrashBin> bins(const std::filesystem::path& home,
                                      const std::optional<std::string>& mountinfo, uid_t uid);

    // A bin as platform/Trash lays it out: the items are the entries of its items folder; the size
    // counts its items and info folders, each hard-linked file once. A missing bin is empty and readable.
    static TrashBin measure(const std::filesystem::path& folder, const std::optional<std::string>& volumeName,
                            const std::filesystem::path& home);

    // From lstat: missing for ENOENT and ENOTDIR, unreadable for any other failure.
    static Presence presence(const std::filesystem::path& item);

    // The text confirmed before the bins are emptied.
    static std::string emptyConfirmation(const std::vector<TrashBin>& bins);

    // The names (without ".app", any letter case) of the app bundles lying directly in a bin's
    // items folder, in a file manager's order; empty when the folder cannot be listed.
    static std::vector<std::string> apps(const std::filesystem::path& folder);
};

} // namespace kestrane

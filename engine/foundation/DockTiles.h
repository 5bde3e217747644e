#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The Dock's tiles as they stand in its preference data (the "com.apple.dock" domain). Works on
// the data alone: reading the preferences and running the import commands belongs to the
// extension system. Only file tiles with a readable path count; every other tile is left alone.
class DockTiles {
public:
    using Data = std::vector<std::uint8_t>;
    using Resolver = std::function<std::string(const std::filesystem::path&)>;

    struct Removal {
        Data preferences;        // the edited data, in the format it came in
        std::size_t removed = 0; // tiles dropped
    };

    DockTiles() = delete;

    // "persistent-apps", "persistent-others".
    static const std::vector<std::string>& tileKeys();

    // The path of every file tile, apps first; nothing when the data is no dictionary list.
    static std::optional<std::vector<std::string>> paths(const Data& preferences);

    // Whether `url` has a tile; nothing when there is no data or it cannot be read.
    static std::optional<bool> contains(const std::filesystem::path& url,
                                        const std::optional<Data>& preferences);

    // Drops the tiles of `urls` (compared canonically). An edit that drops nothing answers the
    // original bytes with a count of 0; nothing when the data cannot be read or written back.
    static std::optional<Removal> removing(const std::vector<std::filesystem::path>& urls,
                                           const Data& preferences);

    // The two argument lists that load `file` into the Dock's domain and restart the Dock.
    static std::vector<std::vector<std::string>> importCommands(const std::string& file);

    // The Dock step as an uninstall's confirmation shows it.
    static const std::string& shownCommand();

    // The path of one tile (a libplist node, not owned; the library's handle is untyped, so users
    // of this header need not see it); `resolving` defaults to the canonical path. A path that may
    // wait on a network mount is answered lexically, never resolved.
    static std::optional<std::string> path(void* tile, const Resolver& resolving = {});
};

} // namespace kestrane

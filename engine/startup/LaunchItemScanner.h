#pragma once

#include "engine/startup/LaunchItem.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace kestrane {

// Reads the launchd property lists of the three folders they are installed in. Never fails: a
// damaged, unreadable or label-less file still becomes an item that carries why it is no usable
// job, so it can be shown and removed. Keeps nothing between calls; blocking.
class LaunchItemScanner {
public:
    LaunchItemScanner() = delete;

    // ~/Library/LaunchAgents (user), <root>/Library/LaunchAgents (all users),
    // <root>/Library/LaunchDaemons (daemon), in this order.
    static std::vector<std::pair<std::filesystem::path, LaunchItem::Scope>>
    folders(const std::filesystem::path& home, const std::filesystem::path& systemRoot);

    // Every "*.plist" entry (hidden ones too) of the three folders: the user's agents, then the
    // agents for all users, then the daemons, each group in canonical file-name order.
    static std::vector<LaunchItem> scan(const std::filesystem::path& home,
                                        const std::filesystem::path& systemRoot);

    // One file as an item of `scope`. The file is opened without blocking and read only when it
    // is a regular file (after following a link) of at most a million bytes; anything else is an
    // item with "Nicht lesbar: …". Also used on single files such as an app's leftovers.
    static LaunchItem item(const std::filesystem::path& url, LaunchItem::Scope scope);
};

} // namespace kestrane

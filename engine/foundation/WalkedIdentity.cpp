/*
 * Turns an absolute path into the names below its deepest matching base folder, walks those names
 * from that base and pairs the status of the entry reached with that of its folder.
 */
#include "engine/foundation/WalkedIdentity.h"

#include "platform/HeldEntry.h"

#include <algorithm>
#include <variant>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// Normalised by text alone, without looking at the disk. The root and the empty part after a
// trailing slash are dropped, so /a/b/ gives a and b.
std::vector<std::string> componentsOf(const fs::path& path) {
    std::vector<std::string> names;
    for (const fs::path& part : path.lexically_normal())
        if (!part.empty() && part != "/") names.push_back(part.string());
    return names;
}

} // namespace

std::optional<ItemIdentity> WalkedIdentity::along(const fs::path& root,
                                                  const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    const auto reached = HeldEntry::reach(root, names);
    const auto* entry = std::get_if<HeldEntry>(&reached);
    if (!entry || !entry->present()) return std::nullopt;
    return ItemIdentity::of(entry->status(), entry->folderStatus());
}

std::optional<ItemIdentity> WalkedIdentity::below(const std::vector<fs::path>& bases, const fs::path& item) {
    if (!item.is_absolute()) return std::nullopt;
    const std::vector<std::string> path = componentsOf(item);
    const fs::path* deepest = nullptr;
    std::size_t depth = 0;
    for (const fs::path& base : bases) {
        if (!base.is_absolute()) continue;
        const std::vector<std::string> start = componentsOf(base);
        // Whole names are matched, so /home/us is no base of /home/user. A base must have fewer
        // names than the item, which keeps std::equal in range and leaves at least one name to
        // walk.
        if (start.size() >= path.size() || (deepest && start.size() <= depth) ||
            !std::equal(start.begin(), start.end(), path.begin()))
            continue;
        deepest = &base;
        depth = start.size();
    }
    if (!deepest) return std::nullopt;
    return along(deepest->lexically_normal(),
                 std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(depth), path.end()));
}

} // namespace kestrane

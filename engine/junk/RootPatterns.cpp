/*
 * Expands slash-separated patterns into existing paths below a base folder, and finds the way from
 * a base to a given path again. Both go through held folders one name at a time, so a link is
 * refused where it is met instead of being followed. Expansion takes the pattern's names from left
 * to right and branches at a "*"; the other direction first strips the base's names from the path
 * as text and then opens what remains, starting at the base.
 */
#include "engine/junk/RootPatterns.h"

#include "engine/foundation/CanonicalPath.h"
#include "platform/TextSplit.h"

namespace fs = std::filesystem;

namespace kestrane {

namespace {

std::vector<std::string> namesOf(const std::string& pattern) {
    // Empty pieces are dropped, so "a//b/" gives the names a and b.
    const auto names = TextSplit::pieces(pattern, '/', TextSplit::Empty::dropped);
    return {names.begin(), names.end()};
}

// Goes down from the held folder by the pattern's names, depth first in listing order (the order
// a level-by-level expansion gives), so only one descriptor per level is open at a time.
void expandFrom(const HeldFolder& folder, const std::vector<std::string>& names, std::size_t index,
                std::vector<fs::path>& roots) {
    const bool last = index + 1 == names.size();
    const auto step = [&](const std::string& name) {
        if (last) {
            // A root may be any kind of entry but a link.
            const auto kind = folder.kindOf(name);
            if (kind && *kind != HeldFolder::Kind::link) roots.push_back(folder.path() / name);
        } else if (const auto below = folder.child(name)) {
            expandFrom(*below, names, index + 1, roots);
        }
    };
    if (names[index] != "*") {
        step(names[index]);
        return;
    }
    // Only folders are listed, so a final "*" yields no files, while a final plain name may.
    for (const auto& name : folder.folderNames())
        step(name);
}

std::vector<fs::path> expandOne(const std::string& pattern, const fs::path& base) {
    const auto names = namesOf(pattern);
    const auto top = HeldFolder::open(base);
    if (!top) return {};
    // A pattern without names stands for the base itself, provided that the base could be opened.
    if (names.empty()) return {base};
    std::vector<fs::path> roots;
    expandFrom(*top, names, 0, roots);
    return roots;
}

bool parentHoldsMarker(const fs::path& root, const std::vector<std::string>& markers) {
    const fs::path parent = root.parent_path();
    for (const auto& marker : markers) {
        std::error_code error;
        // The marker itself is not followed, so a link that leads nowhere still counts, while a
        // failed status check does not.
        if (fs::symlink_status(parent / marker, error).type() != fs::file_type::not_found && !error)
            return true;
    }
    return false;
}

// The path's names after the base's, when the base's names begin it.
std::optional<fs::path> namesBelow(const fs::path& base, const fs::path& path) {
    // Compared name by name: base "/h/u/" and path "/h/u/a/b" give "a/b", while "/h/ux/a" fails at
    // "ux". A path equal to the base gives empty names.
    auto at = path.begin();
    for (const auto& part : base) {
        if (part.empty()) continue; // a trailing slash
        while (at != path.end() && at->empty())
            ++at;
        if (at == path.end() || *at != part) return std::nullopt;
        ++at;
    }
    fs::path names;
    for (; at != path.end(); ++at) {
        if (at->empty()) continue;
        // A ".." could lead out of the base again although the text begins with it.
        if (*at == "." || *at == "..") return std::nullopt;
        names /= *at;
    }
    return names;
}

} // namespace

std::vector<fs::path> RootPatterns::subdirectories(const fs::path& folder) {
    std::vector<fs::path> folders;
    if (const auto held = HeldFolder::open(folder))
        for (const auto& name : held->folderNames())
            folders.push_back(folder / name);
    return folders;
}

std::vector<fs::path> RootPatterns::expand(const std::vector<std::string>& patterns, const fs::path& base) {
    std::vector<fs::path> roots;
    for (const auto& pattern : patterns) {
        auto found = expandOne(pattern, base);
        roots.insert(roots.end(), found.begin(), found.end());
    }
    return roots;
}

std::vector<fs::path> RootPatterns::expand(const JunkRule& rule, const fs::path& base) {
    std::vector<fs::path> roots;
    for (const auto& pattern : rule.roots) {
        auto found = expandOne(pattern, base);
        // Looked up by the pattern's exact text. A pattern with an empty marker list loses its
        // roots, whereas one without an entry keeps them.
        const auto markers = rule.rootMarkers.find(pattern);
        for (auto& root : found)
            if (markers == rule.rootMarkers.end() || parentHoldsMarker(root, markers->second))
                roots.push_back(std::move(root));
    }
    return roots;
}

std::optional<RootPatterns::Way> RootPatterns::wayFrom(const fs::path& base, const fs::path& path) {
    if (auto names = namesBelow(base, path)) return Way{std::move(*names), false};
    // Tried only when the base as written does not match. If "/l/h" has the canonical path "/r/h",
    // then "/r/h/c" gives c with the flag set, which tells `hold` which spelling to open.
    if (auto names = namesBelow(CanonicalPath::of(base), path)) return Way{std::move(*names), true};
    return std::nullopt;
}

std::optional<HeldFolder> RootPatterns::hold(const fs::path& path, const fs::path& base) {
    const auto way = wayFrom(base, path);
    if (!way) return std::nullopt;
    const auto top = HeldFolder::open(way->canonicalBase ? fs::path(CanonicalPath::of(base)) : base);
    if (!top) return std::nullopt;
    return top->descend(way->names);
}

bool RootPatterns::reachedWithoutLinks(const fs::path& path, const fs::path& base) {
    const auto way = wayFrom(base, path);
    if (!way || way->names.empty()) return false;
    // The entry is asked for by name in its held parent, so a link shows up as a link and not as
    // its target.
    const auto parent = hold(path.parent_path(), base);
    if (!parent) return false;
    const auto kind = parent->kindOf(way->names.filename().string());
    return kind && *kind != HeldFolder::Kind::link;
}

} // namespace kestrane

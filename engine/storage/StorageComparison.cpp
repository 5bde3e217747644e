#include "engine/storage/StorageComparison.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace kestrane {

namespace {

using Kids = std::map<std::string, std::vector<const StorageChange*>>;

// The unreadable places that only one of the snapshots has; none unless both carry the list.
std::set<std::string, std::less<>> differingUnreadable(const StorageSnapshot& from,
                                                       const StorageSnapshot& to) {
    std::set<std::string, std::less<>> differing;
    if (!from.unreadable || !to.unreadable) return differing;
    const std::set<std::string> before(from.unreadable->begin(), from.unreadable->end());
    const std::set<std::string> after(to.unreadable->begin(), to.unreadable->end());
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::inserter(differing, differing.end()));
    return differing;
}

// Whether a place of the sorted set is the folder or lies below it. The places below "a/b" sort
// together from "a/b/" on: after it come only paths that do not start with it.
bool holdsAny(const std::set<std::string, std::less<>>& places, std::string_view folder) {
    const auto found = places.lower_bound(folder);
    if (found == places.end()) return false;
    if (*found == folder) return true;
    std::string below;
    below.reserve(folder.size() + 1);
    below.append(folder).push_back('/');
    const auto inside = places.lower_bound(below);
    return inside != places.end() && inside->starts_with(below);
}

struct Selection {
    const Kids& kids;
    std::vector<StorageChange> listed;

    const std::vector<const StorageChange*>& kidsOf(const std::string& path) const {
        static const std::vector<const StorageChange*> none;
        const auto found = kids.find(path);
        return found == kids.end() ? none : found->second;
    }

    void visit(const StorageChange& change, std::int64_t anchor) {
        const std::int64_t delta = change.delta();
        const bool grew = delta > 0;
        const auto& children = kidsOf(change.path);
        std::int64_t opposite = 0;
        const StorageChange* largest = nullptr;
        for (const auto* kid : children) {
            if ((kid->delta() > 0) == grew) {
                if (!largest || std::llabs(kid->delta()) > std::llabs(largest->delta())) largest = kid;
            } else {
                opposite += std::llabs(kid->delta());
            }
        }
        const std::int64_t reference =
            std::max<std::int64_t>(std::llabs(anchor), std::llabs(delta) + opposite);
        if (largest &&
            static_cast<double>(std::llabs(largest->delta())) >= 0.8 * static_cast<double>(reference)) {
            for (const auto* kid : children)
                visit(*kid, kid == largest ? reference : kid->delta());
            return;
        }
        listed.push_back(change);
        visitOpposite(change.path, grew);
    }

    void visitOpposite(const std::string& path, bool grew) {
        for (const auto* kid : kidsOf(path)) {
            if ((kid->delta() > 0) == grew)
                visitOpposite(kid->path, grew);
            else
                visit(*kid, kid->delta());
        }
    }
};

} // namespace

std::vector<StorageChange> StorageComparison::changes(const StorageSnapshot& from, const StorageSnapshot& to,
                                                      std::int64_t minimum) {
    // Phase 1: candidate changes, leaving out folders whose unreadable places differ: those at or
    // below which an unreadable place lies that only one of the two snapshots has. The places are
    // sorted once, so each folder is one lookup rather than a pass over every place.
    const std::set<std::string, std::less<>> differing = differingUnreadable(from, to);
    const bool everythingDiffers = differing.contains("");
    std::set<std::string> paths;
    for (const auto& [path, bytes] : from.folders)
        paths.insert(path);
    for (const auto& [path, bytes] : to.folders)
        paths.insert(path);
    std::map<std::string, StorageChange, std::less<>> recorded;
    for (const std::string& path : paths) {
        // The root's empty path from a stored file would be its own ancestor.
        if (path.empty()) continue;
        if (everythingDiffers || holdsAny(differing, path)) continue;
        const auto before = from.folders.find(path);
        const auto after = to.folders.find(path);
        StorageChange change{path, 0, 0};
        if (before != from.folders.end() && after != to.folders.end()) {
            change.before = before->second;
            change.after = after->second;
        } else if (after != to.folders.end()) {
            change.after = after->second;
            change.before = std::min(change.after, from.floor);
        } else {
            change.before = before->second;
            change.after = std::min(change.before, to.floor);
        }
        if (std::llabs(change.delta()) >= minimum) recorded.emplace(path, std::move(change));
    }

    // Phase 2: each change under its nearest changed ancestor, or the top ("").
    Kids kids;
    for (const auto& [path, change] : recorded) {
        std::string_view ancestor = path;
        do {
            const auto slash = ancestor.rfind('/');
            ancestor = slash == std::string_view::npos ? std::string_view() : ancestor.substr(0, slash);
        } while (!ancestor.empty() && !recorded.contains(ancestor));
        kids[std::string(ancestor)].push_back(&change);
    }

    // Phase 3: select; phase 4: order.
    Selection selection{kids, {}};
    for (const auto* change : selection.kidsOf(""))
        selection.visit(*change, change->delta());
    auto& listed = selection.listed;
    std::sort(listed.begin(), listed.end(), [](const StorageChange& a, const StorageChange& b) {
        const auto magnitudeA = std::llabs(a.delta()), magnitudeB = std::llabs(b.delta());
        return magnitudeA != magnitudeB ? magnitudeA > magnitudeB : a.path < b.path;
    });
    return listed;
}

} // namespace kestrane

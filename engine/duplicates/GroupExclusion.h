#pragma once

#include "engine/duplicates/KeepSelection.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kestrane {

// A group of copies or look-alikes without the members a predicate matches: the group itself when
// none matches, nothing when fewer than two remain, otherwise the rest with a fresh selection
// (the earlier choices are not carried over; `preselects` gives the group kind's default).
template <class Group, class Member>
std::optional<Group> excludingMembers(const Group& group, std::vector<Member> Group::*members,
                                      const std::function<bool(const std::filesystem::path&)>& matches,
                                      bool preselects) {
    std::vector<Member> kept;
    std::vector<std::filesystem::path> urls;
    for (const Member& member : group.*members)
        if (!matches(member.item.url())) {
            kept.push_back(member);
            urls.push_back(member.item.url());
        }
    if (kept.size() == (group.*members).size()) return group;
    if (kept.size() < 2) return std::nullopt;
    return Group{group.id, std::move(kept), KeepSelection(urls, group.selection.removable(), preselects)};
}

} // namespace kestrane

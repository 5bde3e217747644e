#include "engine/duplicates/KeepSelection.h"

#include <algorithm>

namespace kestrane {

KeepSelection::KeepSelection(const std::vector<Url>& rankedMembers, const std::set<Url>& removable,
                             bool preselectsOthers) {
    std::set<Url> seen;
    for (const Url& member : rankedMembers)
        if (seen.insert(member).second) members_.push_back(member);
    for (const Url& member : members_)
        if (removable.contains(member)) removable_.insert(member);
    if (preselectsOthers)
        for (std::size_t i = 1; i < members_.size(); ++i)
            if (removable_.contains(members_[i])) selected_.insert(members_[i]);
}

KeepSelection KeepSelection::byPlace(std::vector<Url> rankedMembers, const std::vector<bool>& removable,
                                     bool preselectsOthers) {
    KeepSelection selection({}, std::set<Url>{}, preselectsOthers);
    // Few members are checked for repeats one by one; many through a set.
    constexpr std::size_t fewMembers = 16;
    std::set<Url> seen;
    const bool many = rankedMembers.size() > fewMembers;
    std::vector<Url>& members = selection.members_;
    members.reserve(rankedMembers.size());
    for (std::size_t i = 0; i < rankedMembers.size(); ++i) {
        Url& member = rankedMembers[i];
        const bool repeated = many ? !seen.insert(member).second
                                   : std::find(members.begin(), members.end(), member) != members.end();
        if (repeated) continue;
        if (i < removable.size() && removable[i]) {
            selection.removable_.insert(member);
            if (preselectsOthers && !members.empty()) selection.selected_.insert(member);
        }
        members.push_back(std::move(member));
    }
    return selection;
}

std::optional<KeepSelection::Url> KeepSelection::keeper() const {
    if (members_.empty()) return std::nullopt;
    return members_.front();
}

std::vector<KeepSelection::Url> KeepSelection::unselected() const {
    std::vector<Url> left;
    for (const Url& member : members_)
        if (!selected_.contains(member)) left.push_back(member);
    return left;
}

bool KeepSelection::set(const Url& member, bool wanted) {
    if (std::find(members_.begin(), members_.end(), member) == members_.end()) return false;
    if (!wanted) {
        selected_.erase(member);
        return true;
    }
    if (selected_.contains(member)) return true;
    if (!canAdd(member)) return false;
    selected_.insert(member);
    return true;
}

// Choosing all or none runs over every group of a long list at once, so these two walk the
// members directly: each is a known member, and a selection one short of the members takes no more.
void KeepSelection::selectAllButOne() {
    std::set<Url> none;
    selectAllButOne(none);
}

void KeepSelection::selectAllButOne(std::set<Url>& spare) {
    for (std::size_t i = 1; i < members_.size(); ++i) {
        const Url& member = members_[i];
        if (!canAdd(member)) continue;
        if (auto name = spare.extract(member))
            selected_.insert(std::move(name));
        else
            selected_.insert(member);
    }
}

bool KeepSelection::choosesAllButOne() const {
    for (std::size_t i = 1; i < members_.size(); ++i)
        if (canAdd(members_[i])) return false;
    return true;
}

} // namespace kestrane

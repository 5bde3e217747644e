#include "engine/duplicates/KeepSelection.h"

#include <algorithm>
#include <string_view>

namespace kestrane {

KeepSelection::KeepSelection(const std::vector<Url>& rankedMembers, const std::set<Url>& removable,
                             bool preselectsOthers) {
    std::set<std::string_view> seen;
    for (const Url& member : rankedMembers)
        if (seen.insert(member.native()).second) members_.push_back(member.native());
    marks_.assign(members_.size(), 0);
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (!removable.contains(members_[i])) continue;
        marks_[i] = removableMark;
        if (preselectsOthers && i > 0) {
            marks_[i] |= selectedMark;
            ++selectedCount_;
        }
    }
}

KeepSelection KeepSelection::byPlace(std::vector<Url> rankedMembers, const std::vector<bool>& removable,
                                     bool preselectsOthers) {
    KeepSelection selection({}, std::set<Url>{}, preselectsOthers);
    // Few members are checked for repeats one by one; many through a set.
    constexpr std::size_t fewMembers = 16;
    std::set<std::string_view> seen;
    const bool many = rankedMembers.size() > fewMembers;
    std::vector<std::string>& members = selection.members_;
    members.reserve(rankedMembers.size());
    selection.marks_.reserve(rankedMembers.size());
    for (std::size_t i = 0; i < rankedMembers.size(); ++i) {
        const std::string& member = rankedMembers[i].native();
        const bool repeated = many ? !seen.insert(member).second
                                   : std::find(members.begin(), members.end(), member) != members.end();
        if (repeated) continue;
        std::uint8_t mark = 0;
        if (i < removable.size() && removable[i]) {
            mark = removableMark;
            if (preselectsOthers && !members.empty()) {
                mark |= selectedMark;
                ++selection.selectedCount_;
            }
        }
        members.push_back(member);
        selection.marks_.push_back(mark);
    }
    return selection;
}

std::vector<KeepSelection::Url> KeepSelection::members() const {
    return {members_.begin(), members_.end()};
}

std::set<KeepSelection::Url> KeepSelection::selected() const {
    std::set<Url> chosen;
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (marks_[i] & selectedMark) chosen.insert(members_[i]);
    return chosen;
}

std::set<KeepSelection::Url> KeepSelection::removable() const {
    std::set<Url> allowed;
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (marks_[i] & removableMark) allowed.insert(members_[i]);
    return allowed;
}

std::size_t KeepSelection::placeOf(const Url& member) const {
    return static_cast<std::size_t>(std::find(members_.begin(), members_.end(), member.native()) -
                                    members_.begin());
}

bool KeepSelection::isSelected(const Url& member) const {
    const std::size_t place = placeOf(member);
    return place < members_.size() && (marks_[place] & selectedMark);
}

bool KeepSelection::isRemovable(const Url& member) const {
    const std::size_t place = placeOf(member);
    return place < members_.size() && (marks_[place] & removableMark);
}

std::optional<KeepSelection::Url> KeepSelection::keeper() const {
    if (members_.empty()) return std::nullopt;
    return Url(members_.front());
}

std::vector<KeepSelection::Url> KeepSelection::unselected() const {
    std::vector<Url> left;
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (!(marks_[i] & selectedMark)) left.emplace_back(members_[i]);
    return left;
}

bool KeepSelection::set(const Url& member, bool wanted) {
    const std::size_t place = placeOf(member);
    if (place == members_.size()) return false;
    const bool chosen = marks_[place] & selectedMark;
    if (!wanted) {
        if (chosen) {
            marks_[place] &= static_cast<std::uint8_t>(~selectedMark);
            --selectedCount_;
        }
        return true;
    }
    if (chosen) return true;
    if (!canAdd(place)) return false;
    marks_[place] |= selectedMark;
    ++selectedCount_;
    return true;
}

// Choosing all or none runs over every group of a long list at once: only the marks change.
void KeepSelection::selectAllButOne() {
    for (std::size_t i = 1; i < members_.size(); ++i)
        if (canAdd(i)) {
            marks_[i] |= selectedMark;
            ++selectedCount_;
        }
}

void KeepSelection::deselectAll() {
    for (std::uint8_t& mark : marks_)
        mark &= static_cast<std::uint8_t>(~selectedMark);
    selectedCount_ = 0;
}

bool KeepSelection::choosesAllButOne() const {
    for (std::size_t i = 1; i < members_.size(); ++i)
        if (canAdd(i)) return false;
    return true;
}

} // namespace kestrane

/*
 * Keeps a ranked list of distinct paths and which of them are selected, packed into one string of
 * names, a list of end offsets and one mark byte per member. The three grow together through
 * add(), so a place means the same member in each of them. Lookups by path go through placeOf(), a
 * linear search, and changes then touch only the marks. selectedCount_ must equal the number of
 * selected marks, so whatever sets or clears such a mark adjusts it too.
 */
#include "engine/duplicates/KeepSelection.h"

#include <algorithm>
#include <string_view>

namespace kestrane {

KeepSelection::KeepSelection(const std::vector<Url>& rankedMembers, const std::set<Url>& removable,
                             bool preselectsOthers) {
    std::set<std::string_view> seen;
    for (const Url& member : rankedMembers) {
        // Repeats are told by exact spelling, and the first occurrence keeps its rank. The views
        // point into rankedMembers, which outlives the set.
        if (!seen.insert(member.native()).second) continue;
        std::uint8_t mark = 0;
        if (removable.contains(member)) {
            mark = removableMark;
            // marks_ is still empty for the first member, so that one is never preselected. With
            // A, B and C all removable, B and C are selected and the count is 2; if only B is
            // removable, it is still selected because A precedes it.
            if (preselectsOthers && !marks_.empty()) {
                mark |= selectedMark;
                ++selectedCount_;
            }
        }
        add(member.native(), mark);
    }
}

// Adding "/a" and then "/bc" leaves names_ as "/a/bc" and ends_ as 2, 5: a name begins where the
// one before it ends. Offsets are stored in 32 bits, so the names together must fit that range.
void KeepSelection::add(std::string_view member, std::uint8_t mark) {
    names_.append(member);
    ends_.push_back(static_cast<std::uint32_t>(names_.size()));
    marks_.push_back(mark);
}

KeepSelection KeepSelection::byPlace(const std::vector<std::string_view>& rankedMembers,
                                     const std::vector<bool>& removable, bool preselectsOthers) {
    KeepSelection selection({}, std::set<Url>{}, preselectsOthers);
    // Few members are checked for repeats one by one; many through a set.
    constexpr std::size_t fewMembers = 16;
    std::set<std::string_view> seen;
    const bool many = rankedMembers.size() > fewMembers;
    std::size_t length = 0;
    // Summing the lengths first lets names_ be reserved once instead of growing with each member.
    for (const std::string_view member : rankedMembers)
        length += member.size();
    selection.names_.reserve(length);
    selection.ends_.reserve(rankedMembers.size());
    selection.marks_.reserve(rankedMembers.size());
    for (std::size_t i = 0; i < rankedMembers.size(); ++i) {
        const std::string_view member = rankedMembers[i];
        const bool repeated =
            many ? !seen.insert(member).second : selection.placeOf(member) < selection.marks_.size();
        if (repeated) continue;
        std::uint8_t mark = 0;
        // The flag is taken by the place in the input, not in the deduplicated list: for A, A, B
        // the flag of B is the third one. A repeat's own flag is dropped with it, and members
        // beyond the end of a shorter flag list are not removable.
        if (i < removable.size() && removable[i]) {
            mark = removableMark;
            if (preselectsOthers && !selection.marks_.empty()) {
                mark |= selectedMark;
                ++selection.selectedCount_;
            }
        }
        selection.add(member, mark);
    }
    return selection;
}

std::vector<KeepSelection::Url> KeepSelection::members() const {
    std::vector<Url> all;
    all.reserve(marks_.size());
    for (std::size_t i = 0; i < marks_.size(); ++i)
        all.emplace_back(memberAt(i));
    return all;
}

std::set<KeepSelection::Url> KeepSelection::selected() const {
    std::set<Url> chosen;
    for (std::size_t i = 0; i < marks_.size(); ++i)
        if (marks_[i] & selectedMark) chosen.emplace(memberAt(i));
    return chosen;
}

std::set<KeepSelection::Url> KeepSelection::removable() const {
    std::set<Url> allowed;
    for (std::size_t i = 0; i < marks_.size(); ++i)
        if (marks_[i] & removableMark) allowed.emplace(memberAt(i));
    return allowed;
}

// An absent member gives marks_.size(), one past the last place, so callers must compare before
// they index marks_.
std::size_t KeepSelection::placeOf(std::string_view member) const {
    std::size_t place = 0;
    while (place < marks_.size() && memberAt(place) != member)
        ++place;
    return place;
}

bool KeepSelection::isSelected(const Url& member) const {
    const std::size_t place = placeOf(member.native());
    return place < marks_.size() && (marks_[place] & selectedMark);
}

bool KeepSelection::isRemovable(const Url& member) const {
    const std::size_t place = placeOf(member.native());
    return place < marks_.size() && (marks_[place] & removableMark);
}

// The keeper is the member ranked first, whatever its mark says.
std::optional<KeepSelection::Url> KeepSelection::keeper() const {
    if (marks_.empty()) return std::nullopt;
    return Url(memberAt(0));
}

std::vector<KeepSelection::Url> KeepSelection::unselected() const {
    std::vector<Url> left;
    for (std::size_t i = 0; i < marks_.size(); ++i)
        if (!(marks_[i] & selectedMark)) left.emplace_back(memberAt(i));
    return left;
}

// False means the member is unknown or canAdd() refused it, and nothing has changed then. Asking
// for the state a member already has succeeds without touching the count, and deselecting a known
// member is never refused.
bool KeepSelection::set(const Url& member, bool wanted) {
    const std::size_t place = placeOf(member.native());
    if (place == marks_.size()) return false;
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
    // Starting at place 1 leaves the keeper's mark as it was. The count moves with each mark, so
    // canAdd() sees a consistent state at the next place.
    for (std::size_t i = 1; i < marks_.size(); ++i)
        if (canAdd(i)) {
            marks_[i] |= selectedMark;
            ++selectedCount_;
        }
}

void KeepSelection::deselectAll() {
    // Only the selected bit is cleared; the removable bit must survive, or the members could not
    // be told removable afterwards.
    for (std::uint8_t& mark : marks_)
        mark &= static_cast<std::uint8_t>(~selectedMark);
    selectedCount_ = 0;
}

// Asks whether selectAllButOne() would still change something, so the answer is also true for a
// list of fewer than two members.
bool KeepSelection::choosesAllButOne() const {
    for (std::size_t i = 1; i < marks_.size(); ++i)
        if (canAdd(i)) return false;
    return true;
}

} // namespace kestrane

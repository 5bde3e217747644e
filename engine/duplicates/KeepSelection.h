#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane {

// Which members of a group of copies or look-alikes are chosen for removal. The members are ranked,
// the first being the one to keep; whatever is asked, one member always stays unselected and only
// removable members are ever selected. A plain value owned by one screen model.
class KeepSelection {
public:
    using Url = std::filesystem::path;

    // No members: the place of a group still to be made.
    KeepSelection() = default;
    // Repeated members are dropped after their first place; removable is restricted to the members.
    // With preselection every removable member but the first starts selected.
    KeepSelection(const std::vector<Url>& rankedMembers, const std::set<Url>& removable,
                  bool preselectsOthers);
    // The same with whether each member may be removed given by its place: a group's members are
    // taken over without being looked up by name.
    static KeepSelection byPlace(const std::vector<std::string_view>& rankedMembers,
                                 const std::vector<bool>& removable, bool preselectsOthers);

    // Made when asked: each member is held as its name's text alone, with a mark, as a group's
    // files hold their paths already.
    std::vector<Url> members() const;
    std::set<Url> selected() const;
    std::set<Url> removable() const;

    std::optional<Url> keeper() const;
    std::vector<Url> unselected() const;
    bool isSelected(const Url& member) const;
    // Whether `member` stands at `place` in members().
    bool isMemberAt(std::size_t place, const Url& member) const {
        return place < marks_.size() && memberAt(place) == member.native();
    }
    // Whether the member at `place` in members() is chosen.
    bool isSelectedAt(std::size_t place) const {
        return place < marks_.size() && (marks_[place] & selectedMark);
    }
    bool isRemovable(const Url& member) const;
    bool anySelected() const { return selectedCount_ > 0; }

    // Whether the member ends in the wanted state; false when the request was refused (not a member,
    // not removable, or it would select every member).
    bool set(const Url& member, bool wanted);
    void selectAllButOne();
    void deselectAll();
    // Whether selectAllButOne() would leave the selection as it is.
    bool choosesAllButOne() const;

    bool operator==(const KeepSelection&) const = default;

private:
    static constexpr std::uint8_t removableMark = 1;
    static constexpr std::uint8_t selectedMark = 2;

    // The member's place, or the count of members when it is none.
    std::size_t placeOf(std::string_view member) const;
    // Whether choosing the member at `place` would add it: a removable member not chosen yet,
    // while the selection still leaves another member kept.
    bool canAdd(std::size_t place) const {
        return marks_[place] == removableMark && selectedCount_ + 1 < marks_.size();
    }
    std::string_view memberAt(std::size_t place) const {
        const std::uint32_t start = place == 0 ? 0 : ends_[place - 1];
        return std::string_view(names_).substr(start, ends_[place] - start);
    }
    void add(std::string_view member, std::uint8_t mark);

    // The members' names one after another, each ending where ends_ says: a long list of groups
    // holds every name of a group in one piece instead of a string apiece.
    std::string names_;
    std::vector<std::uint32_t> ends_; // by place
    std::vector<std::uint8_t> marks_; // by place
    std::size_t selectedCount_ = 0;
};

} // namespace kestrane

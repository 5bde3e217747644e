#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kestrane {

// Which members of a group of copies or look-alikes are chosen for removal. The members are ranked,
// the first being the one to keep; whatever is asked, one member always stays unselected and only
// removable members are ever selected. A plain value owned by one screen model.
class KeepSelection {
public:
    using Url = std::filesystem::path;

    // Repeated members are dropped after their first place; removable is restricted to the members.
    // With preselection every removable member but the first starts selected.
    KeepSelection(const std::vector<Url>& rankedMembers, const std::set<Url>& removable,
                  bool preselectsOthers);
    // The same with whether each member may be removed given by its place: a group's members are
    // taken over without being looked up by name.
    static KeepSelection byPlace(std::vector<Url> rankedMembers, const std::vector<bool>& removable,
                                 bool preselectsOthers);

    const std::vector<Url>& members() const { return members_; }
    const std::set<Url>& selected() const { return selected_; }
    const std::set<Url>& removable() const { return removable_; }

    std::optional<Url> keeper() const;
    std::vector<Url> unselected() const;
    bool isSelected(const Url& member) const { return selected_.contains(member); }

    // Whether the member ends in the wanted state; false when the request was refused (not a member,
    // not removable, or it would select every member).
    bool set(const Url& member, bool wanted);
    void selectAllButOne();
    // The same, taking the names it adds from `spare` where it holds them: choosing all right after
    // choosing none then reuses the names that were handed over instead of copying them again.
    void selectAllButOne(std::set<Url>& spare);
    void deselectAll() { selected_.clear(); }
    // Deselects all and hands the former selection over: a caller clearing thousands of groups at
    // once frees their names elsewhere.
    std::set<Url> takeSelected() { return std::exchange(selected_, {}); }
    // Whether selectAllButOne() would leave the selection as it is.
    bool choosesAllButOne() const;

    bool operator==(const KeepSelection&) const = default;

private:
    // Whether choosing `member` would add it: a removable member not chosen yet, while the
    // selection still leaves another member kept.
    bool canAdd(const Url& member) const {
        return !selected_.contains(member) && removable_.contains(member) &&
               selected_.size() + 1 < members_.size();
    }

    std::vector<Url> members_;
    std::set<Url> selected_;
    std::set<Url> removable_;
};

} // namespace kestrane

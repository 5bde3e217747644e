#pragma once

#include "engine/foundation/FailedItem.h"
#include "engine/foundation/ScanItem.h"

#include <filesystem>
#include <vector>

namespace kestrane {

// What the user chose to remove from one group of copies or look-alikes, next to every member as
// the scan saw it.
struct GroupRemoval {
    std::vector<ScanItem> removing; // sized by what their removal frees
    std::vector<ScanItem> members;  // as scanned: allocated bytes and modification time
};

// The removal of a confirmed list of group members, settled against the disk as it is now.
struct KeeperPlan {
    std::vector<ScanItem> items;      // what may go to the removal routine
    std::vector<FailedItem> heldBack; // what stays, with the reason for the user
};

// A list of copies may be old by the time the user confirms: a keeper may have been deleted,
// edited or swapped for a link after the scan, and a copy may have been edited into a file of its
// own. Just before removing, each group must still hold at least one member that is not removed and
// is still the file the scan saw; a group without one keeps every member. A member that is still
// there but changed since the scan is kept as well, since its content may be unique now.
namespace KeeperCheck {

// Whether the member is still the file the scan saw: reached from `home` without following a
// link, a regular file with the same allocated bytes and modification time.
bool isAsScanned(const std::filesystem::path& home, const ScanItem& member);
KeeperPlan plan(const std::filesystem::path& home, const std::vector<GroupRemoval>& groups);

// "Nicht entfernt: Von dieser Gruppe ist kein Exemplar mehr so wie beim Scan, das stehen bliebe."
std::string noKeeperText();
// "Nicht entfernt: Die Datei wurde seit dem Scan verändert."
std::string changedText();

} // namespace KeeperCheck

} // namespace kestrane

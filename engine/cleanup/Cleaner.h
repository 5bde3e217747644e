#pragma once

#include "engine/foundation/CleanupResult.h"
#include "engine/foundation/SafetyPolicy.h"
#include "engine/foundation/ScanItem.h"
#include "platform/HeldEntry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kestrane {

// Moves found items of the user's own area to the Trash, each only after the home-side safety
// policy allowed it; never deletes anything for good. Each item is reached from the policy's folder
// it lies below one name at a time, no link followed, and must still be the entry the scan met; the
// policy judges the path of the walked names and the move acts on the held folder. Holds no mutable
// state: copies may be used from several threads at once.
class Cleaner {
public:
    // Moves the held entry to the Trash and answers where it now lies, when that is known. A failure
    // is thrown; its what() is the text the user sees (a TrashError with Trash::changedCode for an
    // entry that changed in the meantime).
    using MoveToTrash = std::function<std::optional<std::filesystem::path>(const HeldEntry&)>;

    // Without a move step the cleaner uses the desktop's Trash of the policy's home folder.
    explicit Cleaner(SafetyPolicy policy, MoveToTrash trash = {});

    // Checks and moves the items in the given order. `experimental` names home entries the user
    // chose in addition to what the policy allows by itself. Never throws for a single item:
    // each lands in exactly one of trashed, refused, failed and alreadyGone. An item met through a
    // link on the way is refused; one whose entry or folder is no longer the one its identity names
    // (device, inode and birth time) stays untouched and fails with the Trash's text for a changed
    // item ("Das Objekt hat sich seit dem Scan geändert.").
    CleanupResult clean(const std::vector<ScanItem>& items,
                        const std::vector<std::filesystem::path>& experimental = {}) const;

    const SafetyPolicy& policy() const { return policy_; }
    const MoveToTrash& moveToTrash() const { return moveToTrash_; }

    // The live move step: the freedesktop.org Trash, with the home trash found from `home`.
    static MoveToTrash desktopTrash(std::filesystem::path home);

private:
    SafetyPolicy policy_;
    MoveToTrash moveToTrash_;
};

} // namespace kestrane

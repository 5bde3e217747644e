#pragma once

#include "engine/foundation/FailedItem.h"
#include "engine/foundation/ScanItem.h"
#include "engine/foundation/TrashPlacement.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

// The outcome of one removal. Every removal step fills one; the removal routine merges the
// partial results, the clean-up history records it and the screens show it. Lists keep the
// order in which the items were handled. UUIDs are held as their canonical 36-character text
// with upper-case hexadecimal digits (the form the history file writes).
class CleanupResult {
public:
    // A fresh, empty result with a new random id.
    CleanupResult();

    // Identity of this result; the only field that never changes.
    const std::string& id() const { return id_; }

    std::vector<ScanItem> trashed;     // moved to the Trash
    std::vector<ScanItem> deleted;     // removed for good, not through the Trash
    std::vector<ScanItem> refused;     // kept by the safety rules, never touched
    std::vector<FailedItem> failed;    // removal attempted and failed, with the error text
    std::vector<ScanItem> alreadyGone; // no longer there when its removal was attempted
    // For trashed items whose move reported a place: the URL before the move -> the Trash place.
    // A removal step that adds to `trashed` item by item does so through addTrashed, which keeps
    // both in step with the places in order (see placesInOrder).
    std::map<std::filesystem::path, TrashPlacement> trashLocations;
    std::optional<std::string> historyError; // the removal could not be recorded
    std::optional<std::string> historyNote;  // an unreadable history file was set aside
    std::optional<std::string> historyEntry; // id of the history entry holding these items
    std::vector<std::string> notStopped;     // German messages: what the removal left in place
    std::vector<std::filesystem::path> removedLoginItems;
    std::vector<std::filesystem::path> removedDockTiles;
    std::vector<std::string> forgottenCasks;
    std::vector<std::string> notes;        // further messages for the user, in order
    std::optional<std::string> appRefusal; // why the app of an uninstall stays installed

    // One trashed item, where its move put it.
    struct PlacedItem {
        std::filesystem::path url; // the item's URL before the move
        std::optional<TrashPlacement> placement;
    };

    // Adds `item` to `trashed` and its place, when the move reported one, to `trashLocations`;
    // the place is also kept in the order of `trashed`, so the history can write a large removal
    // without looking each item's place up by its path.
    void addTrashed(const ScanItem& item, std::optional<TrashPlacement> placement);
    // The place of each of `trashed`, in its order, while nothing has changed either list but
    // addTrashed and merge; otherwise nothing, and `trashLocations` is what tells. An entry whose
    // `url` is not its item's is no answer for that item. A place of `trashLocations` is never
    // replaced by hand for an item added this way.
    const std::vector<PlacedItem>* placesInOrder() const;

    // Bytes freed: the sizes of trashed and deleted items (a trashed item counts in full).
    std::int64_t freedBytes() const;
    // Nothing the user must be told as a problem: no failures, nothing left running, and the
    // history was recorded without setting a file aside.
    bool isClean() const;
    // Folds `other` in: its lists after ours, its Trash places over ours for the same URL, its
    // history error, history note and app refusal only where we have none. Our id and history
    // entry stay.
    void merge(const CleanupResult& other);

    // A new random (version 4) UUID in canonical upper-case text.
    static std::string makeId();

private:
    std::string id_;
    // The places added by addTrashed, while every trashed item came that way: then the items of
    // `trashed` and these match one for one, and `trashLocations` holds `placed_` places unless it
    // was changed by hand.
    std::vector<PlacedItem> inOrder_;
    std::size_t placed_ = 0;
    bool inStep_ = true;
};

} // namespace kestrane

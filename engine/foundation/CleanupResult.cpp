#include "engine/foundation/CleanupResult.h"

#include "platform/Uuid.h"

namespace kestrane {

namespace {

template <class T> void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

template <class T> void keepOrTake(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (!mine) {
        mine = theirs;
    }
}

} // namespace

CleanupResult::CleanupResult() : id_(makeId()) {}

std::string CleanupResult::makeId() {
    return Uuid::make();
}

std::int64_t CleanupResult::freedBytes() const {
    std::int64_t sum = 0;
    for (const auto& item : trashed) {
        sum += item.size();
    }
    for (const auto& item : deleted) {
        sum += item.size();
    }
    return sum;
}

bool CleanupResult::isClean() const {
    return failed.empty() && notStopped.empty() && !historyError && !historyNote;
}

void CleanupResult::addTrashed(const ScanItem& item, std::optional<TrashPlacement> placement) {
    trashed.push_back(item);
    if (placement) trashLocations.insert_or_assign(item.url(), *placement);
    if (!inStep_ || inOrder_.size() + 1 != trashed.size()) {
        // `trashed` was changed by hand before: the order is lost for good.
        inStep_ = false;
        inOrder_ = {};
        return;
    }
    placed_ += placement.has_value();
    inOrder_.push_back(PlacedItem{item.url(), std::move(placement)});
}

const std::vector<CleanupResult::PlacedItem>* CleanupResult::placesInOrder() const {
    // A place added or taken away by hand shows in the count of places (a URL trashed twice does
    // too, which the map holds once); an item added, taken away or moved by hand shows in the
    // count of items or in an entry's URL. A place replaced by hand for an item already placed
    // would not show; no step does that.
    const bool inStep = inStep_ && inOrder_.size() == trashed.size() && trashLocations.size() == placed_;
    return inStep ? &inOrder_ : nullptr;
}

void CleanupResult::merge(const CleanupResult& other) {
    if (&other == this) {
        // Appending a list to itself would read from the range it grows.
        const CleanupResult copy = other;
        merge(copy);
        return;
    }
    const bool bothInStep = placesInOrder() && other.placesInOrder();
    append(trashed, other.trashed);
    if (bothInStep) {
        append(inOrder_, other.inOrder_);
        placed_ += other.placed_;
    } else {
        inStep_ = false;
        inOrder_ = {};
    }
    append(deleted, other.deleted);
    append(refused, other.refused);
    append(failed, other.failed);
    append(alreadyGone, other.alreadyGone);
    append(notStopped, other.notStopped);
    append(removedLoginItems, other.removedLoginItems);
    append(removedDockTiles, other.removedDockTiles);
    append(forgottenCasks, other.forgottenCasks);
    append(notes, other.notes);
    for (const auto& [url, placement] : other.trashLocations) {
        trashLocations.insert_or_assign(url, placement);
    }
    keepOrTake(historyError, other.historyError);
    keepOrTake(historyNote, other.historyNote);
    keepOrTake(appRefusal, other.appRefusal);
}

} // namespace kestrane

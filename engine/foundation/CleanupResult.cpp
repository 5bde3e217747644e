#include "engine/foundation/CleanupResult.h"

#include <array>
#include <cstdint>
#include <random>
#include <sys/random.h>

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
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled < bytes.size()) {
        // getrandom is always there on supported kernels; keep ids random even if it is not.
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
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

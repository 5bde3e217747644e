#include "engine/duplicates/PreviewCache.h"

#include "engine/duplicates/ImageDecoder.h"
#include "engine/duplicates/ImageFiles.h"
#include "engine/foundation/LocalFile.h"
#include "platform/FileStatus.h"

#include <algorithm>
#include <fmt/format.h>
#include <iterator>

namespace kestrane {

std::optional<PreviewBytes> ImagePreview::pngData(const std::filesystem::path& file) {
    if (!ImageFiles::isImage(file)) return std::nullopt;
    const auto bytes = LocalFile::contents(file, maximumSize);
    if (!bytes) return std::nullopt;
    return ImageDecoder::pngThumbnail(*bytes, longerSide);
}

namespace {

// What the allocator hands out for a request of `bytes`: a header word, rounded up to 16 bytes,
// never less than its smallest chunk.
std::int64_t allocated(std::size_t bytes) {
    return static_cast<std::int64_t>(std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15}));
}

} // namespace

std::int64_t EvictingPreviewStorage::heldBy(const Slot& slot) {
    // The list's node (two links and the slot), the index's node (its link, key view, iterator
    // and cached hash), the key's own buffer when it is too long to sit inside the string, and
    // the entry with its control block and its bytes.
    std::int64_t held =
        allocated(2 * sizeof(void*) + sizeof(Slot)) +
        allocated(sizeof(void*) + sizeof(std::string_view) + sizeof(Slots::iterator) + sizeof(std::size_t));
    if (slot.key.capacity() > std::string().capacity()) held += allocated(slot.key.capacity() + 1);
    if (slot.entry) {
        held += allocated(2 * sizeof(void*) + sizeof(PreviewEntry));
        if (slot.entry->data && slot.entry->data->capacity() > 0)
            held += allocated(slot.entry->data->capacity());
    }
    return held;
}

std::int64_t EvictingPreviewStorage::heldLocked() const {
    return held_ + static_cast<std::int64_t>(byKey_.bucket_count() * sizeof(void*));
}

void EvictingPreviewStorage::forget(Slots::iterator slot) {
    total_ -= slot->cost;
    held_ -= slot->held;
    byKey_.erase(slot->key);
    recent_.erase(slot);
}

std::shared_ptr<const PreviewEntry> EvictingPreviewStorage::entry(const std::string& key) {
    const std::lock_guard guard(lock_);
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return nullptr;
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->entry;
}

void EvictingPreviewStorage::store(std::shared_ptr<const PreviewEntry> entry, const std::string& key,
                                   std::int64_t cost) {
    const std::int64_t charged = std::max<std::int64_t>(cost, static_cast<std::int64_t>(key.size()));
    const std::lock_guard guard(lock_);
    if (const auto found = byKey_.find(key); found != byKey_.end()) forget(found->second);
    recent_.push_front(Slot{key, std::move(entry), charged, 0});
    Slot& slot = recent_.front();
    slot.held = heldBy(slot);
    byKey_.emplace(slot.key, recent_.begin());
    total_ += charged;
    held_ += slot.held;
    while (!recent_.empty() && (total_ > costLimit || heldLocked() > costLimit))
        forget(std::prev(recent_.end()));
}

std::size_t EvictingPreviewStorage::count() const {
    const std::lock_guard guard(lock_);
    return recent_.size();
}

std::int64_t EvictingPreviewStorage::totalCost() const {
    const std::lock_guard guard(lock_);
    return total_;
}

std::int64_t EvictingPreviewStorage::heldBytes() const {
    const std::lock_guard guard(lock_);
    return heldLocked();
}

PreviewCache::PreviewCache(Make make, std::shared_ptr<PreviewStorage> storage)
    : make_(std::move(make)), storage_(std::move(storage)) {}

PreviewCache::PreviewCache(Make make)
    : PreviewCache(std::move(make), std::make_shared<EvictingPreviewStorage>()) {}

PreviewCache& PreviewCache::shared() {
    // Never destroyed: a preview still being made on a pool thread while the process exits would
    // otherwise reach a cache the exit handlers have already freed.
    static PreviewCache* const cache = new PreviewCache(&ImagePreview::pngData);
    return *cache;
}

std::string PreviewCache::keyOf(const std::filesystem::path& file) {
    // Seconds between 1970-01-01 and 2001-01-01, both UTC.
    constexpr std::int64_t since1970 = 978'307'200;
    const auto status = FileStatus::detailed(AT_FDCWD, file.c_str());
    const std::string size = status && status->hasSize ? std::to_string(status->size) : "-1";
    std::string date = "-1";
    // Seconds and nanoseconds are written apart, so every pair of values has its own text.
    if (status && status->modified)
        date = fmt::format("{}.{:09}", status->modified->seconds - since1970, status->modified->nanoseconds);
    return file.string() + "|" + size + "|" + date;
}

std::optional<PreviewBytes> PreviewCache::pngData(const std::filesystem::path& file) {
    const std::string key = keyOf(file);
    if (const auto remembered = storage_->entry(key)) return remembered->data;
    auto made = std::make_shared<PreviewEntry>(PreviewEntry{make_(file)});
    const std::int64_t cost = made->data ? static_cast<std::int64_t>(made->data->size()) : 0;
    std::optional<PreviewBytes> result = made->data;
    storage_->store(std::move(made), key, cost);
    return result;
}

} // namespace kestrane

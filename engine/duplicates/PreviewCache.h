#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrane {

using PreviewBytes = std::vector<std::uint8_t>;

// Small PNG previews of image files made now; nothing is remembered.
struct ImagePreview {
    static constexpr std::int64_t maximumSize = 50'000'000; // the largest file read, in bytes
    static constexpr int longerSide = 96;

    // At most 96 pixels on the longer side, upright, from the full image; nothing for a file that
    // is no image by its extension, larger than maximumSize, unreadable or undecodable. SVG files
    // are rendered from their bytes alone, so nothing they reference is read.
    static std::optional<PreviewBytes> pngData(const std::filesystem::path& file);

    ImagePreview() = delete;
};

// One remembered outcome: the preview, or nothing when none could be made.
struct PreviewEntry {
    std::optional<PreviewBytes> data;
};

// Where previews are remembered.
class PreviewStorage {
public:
    virtual ~PreviewStorage() = default;
    virtual std::shared_ptr<const PreviewEntry> entry(const std::string& key) = 0;
    virtual void store(std::shared_ptr<const PreviewEntry> entry, const std::string& key,
                       std::int64_t cost) = 0;
};

// A thread-safe store that forgets the least recently used entries once their total cost passes
// the limit, or once the memory it holds does: the previews' bytes, the keys and the bookkeeping
// around each entry. An entry costs at least its key's length. A long list of files without a
// preview stores many small entries whose keys and bookkeeping outweigh their cost many times
// over; the second bound keeps those within the limit too.
class EvictingPreviewStorage final : public PreviewStorage {
public:
    static constexpr std::int64_t costLimit = 32'000'000;

    std::shared_ptr<const PreviewEntry> entry(const std::string& key) override;
    void store(std::shared_ptr<const PreviewEntry> entry, const std::string& key, std::int64_t cost) override;

    std::size_t count() const;
    std::int64_t totalCost() const;
    // The bytes of memory the entries take, as allocated: previews, keys, list and index nodes.
    std::int64_t heldBytes() const;

private:
    struct Slot {
        std::string key; // the index's key is a view of it: a list node never moves
        std::shared_ptr<const PreviewEntry> entry;
        std::int64_t cost = 0;
        std::int64_t held = 0;
    };
    using Slots = std::list<Slot>;

    static std::int64_t heldBy(const Slot& slot);
    std::int64_t heldLocked() const;
    void forget(Slots::iterator slot);

    mutable std::mutex lock_;
    Slots recent_; // most recently used first
    std::unordered_map<std::string_view, Slots::iterator> byKey_;
    std::int64_t total_ = 0;
    std::int64_t held_ = 0; // the slots' own, without the index's bucket array
};

// Previews remembered under a key of path, length and modification time, so a changed file gets a
// new one. Safe to call from several threads at once; two callers missing the same key at the
// same moment may both make the preview, the later store winning.
class PreviewCache {
public:
    using Make = std::function<std::optional<PreviewBytes>(const std::filesystem::path&)>;

    PreviewCache(Make make, std::shared_ptr<PreviewStorage> storage);
    explicit PreviewCache(Make make);

    // The process-wide cache over ImagePreview::pngData.
    static PreviewCache& shared();

    std::optional<PreviewBytes> pngData(const std::filesystem::path& file);

    // "path|length|modification" with the modification time in seconds since 2001-01-01 UTC and
    // its nanoseconds; -1 for what cannot be read.
    static std::string keyOf(const std::filesystem::path& file);

    const Make& make() const { return make_; }
    const std::shared_ptr<PreviewStorage>& storage() const { return storage_; }

private:
    Make make_;
    std::shared_ptr<PreviewStorage> storage_;
};

} // namespace kestrane

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
// the limit. An entry costs at least its key's length, so entries without data cannot pile up
// without bound either.
class EvictingPreviewStorage final : public PreviewStorage {
public:
    static constexpr std::int64_t costLimit = 32'000'000;

    std::shared_ptr<const PreviewEntry> entry(const std::string& key) override;
    void store(std::shared_ptr<const PreviewEntry> entry, const std::string& key, std::int64_t cost) override;

    std::size_t count() const;
    std::int64_t totalCost() const;

private:
    struct Slot {
        std::string key;
        std::shared_ptr<const PreviewEntry> entry;
        std::int64_t cost = 0;
    };
    mutable std::mutex lock_;
    std::list<Slot> recent_; // most recently used first
    std::unordered_map<std::string, std::list<Slot>::iterator> byKey_;
    std::int64_t total_ = 0;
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

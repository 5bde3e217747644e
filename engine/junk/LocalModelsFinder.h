#pragma once

#include "engine/foundation/ScanCategory.h"
#include "engine/foundation/ScanItem.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrane {

// Language models downloaded with LM Studio (GGUF and MLX folders) and Ollama (manifests naming
// shared content-addressed blobs). A plain value over the home folder: nothing is cached, every
// call reads the disk afresh, so the re-check and the removal see the store as it is then.
class LocalModelsFinder {
public:
    using Date = std::chrono::system_clock::time_point;
    using Predicate = std::function<bool(const std::filesystem::path&)>;

    static constexpr const char* categoryID = "localModels";
    static constexpr std::array<unsigned char, 4> ggufMagic{0x47, 0x47, 0x55, 0x46};
    static std::string title();

    struct Model {
        // The path shown; its canonical path is the model's identity.
        std::filesystem::path anchor;
        // LM Studio: the paths removed with it; Ollama: its manifest files.
        std::vector<std::filesystem::path> files;
        std::int64_t size = 0;
        std::optional<Date> modified;
        std::string name;
        bool operator==(const Model&) const = default;
    };

    struct OllamaRow {
        std::vector<std::filesystem::path> manifests;
        Model model;
    };

    struct OllamaStore {
        std::map<std::filesystem::path, std::set<std::filesystem::path>> blobsByManifest;
        std::vector<OllamaRow> rows;
    };

    struct Shard {
        std::string base;
        long long part = 0;
        long long count = 0;
    };

    // What a removal takes, and which chosen models it cannot take any more.
    struct Removal {
        std::vector<ScanItem> items;
        // Chosen items that no model of the store matches now (gone, changed, or the store is
        // withheld): the clean-up reports them as changed since the scan.
        std::vector<std::filesystem::path> changed;
    };

    explicit LocalModelsFinder(const std::filesystem::path& home);

    const std::filesystem::path& home() const { return home_; }

    ScanCategory scan() const;
    std::vector<Model> models() const;
    std::vector<Model> lmStudioRows() const;
    std::optional<OllamaStore> ollamaStore() const;

    // Re-check: the anchors of the models found now; the set is taken once, here.
    Predicate offeredNow() const;
    // The paths to remove for the chosen items: LM Studio paths, Ollama manifests, then the blobs
    // no manifest outside the selection names.
    std::vector<ScanItem> removal(const std::vector<ScanItem>& chosen) const;
    Removal plannedRemoval(const std::vector<ScanItem>& chosen) const;

    static std::vector<std::filesystem::path> entries(const std::filesystem::path& folder);
    static std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);
    static std::vector<std::vector<std::filesystem::path>> ggufGroups(const std::filesystem::path& folder);
    static bool isMLXModel(const std::filesystem::path& folder);
    static std::optional<std::vector<std::filesystem::path>>
    manifestFiles(const std::filesystem::path& folder, int depth);
    static bool pullMayBeRunning(const std::filesystem::path& blobs, const std::set<std::string>& known,
                                 Date now);

    static std::optional<Shard> shard(const std::string& stem);
    static bool startsWithGGUF(const std::filesystem::path& file);
    // At most 1,048,576 bytes; nothing when the file is larger or cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& file);

private:
    std::int64_t sizeOf(const std::filesystem::path& path) const;

    std::filesystem::path home_;
};

} // namespace kestrane

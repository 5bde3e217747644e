/*
 * Finds the language models that LM Studio and Ollama keep below the home, offers them as one
 * category and works out which paths go when some are chosen. models() joins the rows of both
 * stores and feeds scan() and offeredNow(), while plannedRemoval() reads the stores afresh,
 * because only the current manifests tell which blobs are shared. A row is recognised again by the
 * canonical path of its anchor, its first file or its folder. An unreadable manifest, an
 * unexpected entry in the manifest tree or a possible download withholds all Ollama rows, since a
 * blob in use could otherwise look free.
 */
#include "engine/junk/LocalModelsFinder.h"

#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/FileSizer.h"
#include "engine/foundation/FolderListing.h"
#include "engine/foundation/UnicodeText.h"
#include "engine/junk/RootPatterns.h"
#include "platform/BoundedRead.h"
#include "platform/FileReading.h"
#include "platform/FullRead.h"
#include "platform/TextSplit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrane {

namespace fs = std::filesystem;

namespace {

// 1 MiB, the limit handed to BoundedRead for manifests and config.json alike.
constexpr std::size_t largestJson = 1048576;
// One hour: a blob that no manifest names and that changed more recently than this withholds the
// Ollama store.
constexpr auto pullQuietTime = std::chrono::seconds(3600);

// Without the dot, so "Model.GGUF" gives "gguf"; a file named just ".gguf" has no extension and
// gives "".
std::string lowerExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return UnicodeText::lower(extension);
}

// Content modification date, links followed; nothing when it cannot be read.
std::optional<LocalModelsFinder::Date> modificationDate(const fs::path& path, bool followLinks = true) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
    const auto since =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    // The clock's tick may be coarser than a nanosecond, so the sum needs an explicit cast, which
    // cuts off the rest.
    return LocalModelsFinder::Date(std::chrono::duration_cast<LocalModelsFinder::Date::duration>(since));
}

// Takes digits with at most one leading "+": "00002" gives 2, while "", "+", "-1", "2a" and a
// number too large for long long give nothing.
std::optional<long long> decimal(const std::string& text) {
    std::size_t start = !text.empty() && text.front() == '+' ? 1 : 0;
    if (start >= text.size()) return std::nullopt;
    if (text.find_first_not_of("0123456789", start) != std::string::npos) return std::nullopt;
    // strtoll() sets errno on overflow but does not clear it on success, so an older ERANGE would
    // be taken for this call's.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str() + start, &end, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

// "sha256:<hex>" names the blob file "sha256-<hex>"; anything else names no blob.
std::optional<std::string> blobName(const std::optional<std::string>& digest) {
    if (!digest || !digest->starts_with("sha256:")) return std::nullopt;
    const std::string digits = digest->substr(7);
    // Hex digits only, so the name built from a digest cannot contain "/" or ".." and stays an
    // entry directly in the blobs folder.
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return "sha256-" + digits;
}

struct Layer {
    std::optional<std::string> mediaType;
    std::optional<std::string> digest;
};

// A missing or null key leaves its field empty, and such a manifest is still valid: the blob of
// its config counts as used even when it has no layers.
struct Manifest {
    std::optional<Layer> config;
    std::optional<std::vector<Layer>> layers;
};

// Missing and null keys are allowed; a key of another type fails the whole document.
std::optional<std::optional<std::string>> optionalString(const nlohmann::json& object, const char* key) {
    // The outer optional tells failure, the inner one absence: a missing key gives a filled outer
    // with an empty inner, a number under the key gives an empty outer.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) return std::nullopt;
    return std::optional<std::string>{found->get<std::string>()};
}

std::optional<Layer> decodeLayer(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto mediaType = optionalString(value, "mediaType");
    const auto digest = optionalString(value, "digest");
    if (!mediaType || !digest) return std::nullopt;
    return Layer{*mediaType, *digest};
}

// All or nothing: one malformed layer fails the document, and ollamaStore() then gives up the
// store. Skipping that layer instead would hide a blob the manifest may use, and the blob could be
// removed with another model.
std::optional<Manifest> decodeManifest(const std::string& data) {
    // With exceptions switched off, broken JSON comes back as a discarded value, which the next
    // line tests.
    const nlohmann::json document = nlohmann::json::parse(data, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    Manifest manifest;
    if (const auto config = document.find("config"); config != document.end() && !config->is_null()) {
        auto layer = decodeLayer(*config);
        if (!layer) return std::nullopt;
        manifest.config = std::move(layer);
    }
    if (const auto layers = document.find("layers"); layers != document.end() && !layers->is_null()) {
        if (!layers->is_array()) return std::nullopt;
        std::vector<Layer> list;
        for (const auto& element : *layers) {
            auto layer = decodeLayer(element);
            if (!layer) return std::nullopt;
            list.push_back(std::move(*layer));
        }
        manifest.layers = std::move(list);
    }
    return manifest;
}

// The last two path components: ".../library/mymodel/7b" gives "mymodel:7b".
std::string displayTag(const fs::path& manifest) {
    return manifest.parent_path().filename().string() + ":" + manifest.filename().string();
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : "") + parts[i];
    return text;
}

} // namespace

std::string LocalModelsFinder::title() {
    return "Lokale KI-Modelle";
}

// All paths here are built on the canonical home, so links on the way to the home itself are
// already resolved and the later tests for links concern what lies below it.
LocalModelsFinder::LocalModelsFinder(const fs::path& home) : home_(CanonicalPath::of(home)) {}

std::int64_t LocalModelsFinder::sizeOf(const fs::path& path) const {
    // A path that cannot be measured counts as 0 bytes; its row stays, with a smaller total.
    return FileSizer::allocatedSize(path, home_, 0).value_or(0);
}

// Sorted by name, so that groups and rows do not depend on the order the file system lists in. An
// unreadable folder looks like an empty one here; manifestFiles() does its own listing because it
// must tell the two apart.
std::vector<fs::path> LocalModelsFinder::entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!FolderListing::names(folder, names)) return {};
    std::sort(names.begin(), names.end());
    std::vector<fs::path> urls;
    urls.reserve(names.size());
    for (const auto& name : names)
        urls.push_back(folder / name);
    return urls;
}

std::vector<fs::path> LocalModelsFinder::subfolders(const fs::path& folder) {
    std::vector<fs::path> folders;
    for (auto& entry : entries(folder)) {
        if (entry.filename().string().starts_with(".")) continue;
        std::error_code error;
        // Only real folders: a link on the way would point the removal elsewhere.
        if (fs::is_directory(fs::symlink_status(entry, error))) folders.push_back(std::move(entry));
    }
    return folders;
}

std::optional<std::string> LocalModelsFinder::read(const fs::path& file) {
    return BoundedRead::ofFile(file, true, largestJson).bytes;
}

bool LocalModelsFinder::startsWithGGUF(const fs::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path turns out to be a named
    // pipe; blobs arrive here without a check of their file type.
    const int fd = FileReading::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    unsigned char bytes[4] = {};
    // A file shorter than four bytes cannot fill the buffer and does not count.
    const bool whole = readFully(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    FileReading::close(fd);
    return whole && std::equal(ggufMagic.begin(), ggufMagic.end(), bytes);
}

// Splits the stem of one part of a split model: "my-model-00002-of-00005" has the pieces my,
// model, 00002, of, 00005 and gives base "my-model", part 2, count 5. Four pieces are the least
// that leave one for the base. A stem of another form gives nothing and is treated as a whole
// model.
std::optional<LocalModelsFinder::Shard> LocalModelsFinder::shard(const std::string& stem) {
    const auto views = TextSplit::pieces(stem, '-');
    const std::vector<std::string> pieces(views.begin(), views.end());
    const std::size_t n = pieces.size();
    if (n < 4 || pieces[n - 2] != "of") return std::nullopt;
    const auto part = decimal(pieces[n - 3]);
    const auto count = decimal(pieces[n - 1]);
    if (!part || !count) return std::nullopt;
    std::vector<std::string> base(pieces.begin(), pieces.end() - 3);
    return Shard{joined(base, "-"), *part, *count};
}

// One group for each model in the folder, its parts in order, so that front() is the lowest part
// present; lmStudioRows() uses that file as the row's anchor.
std::vector<std::vector<fs::path>> LocalModelsFinder::ggufGroups(const fs::path& folder) {
    struct Candidate {
        fs::path url;
        long long part = 0;
    };
    std::map<std::string, std::vector<Candidate>> byKey;
    for (const auto& entry : entries(folder)) {
        if (lowerExtension(entry) != "gguf") continue;
        std::error_code error;
        const auto status = fs::symlink_status(entry, error);
        // The extension alone is not enough: the entry must be a regular file, not a link to one,
        // and begin with the GGUF magic.
        if (error || !fs::is_regular_file(status) || !startsWithGGUF(entry)) continue;
        const std::string stem = entry.stem().string();
        std::string key = stem;
        long long part = 0;
        if (const auto piece = shard(stem)) {
            // Parts of one split model share base and count; the NUL keeps keys from colliding with names.
            key = piece->base + std::string(1, '\0') + std::to_string(piece->count);
            part = piece->part;
        }
        byKey[key].push_back(Candidate{entry, part});
    }
    std::vector<std::vector<fs::path>> groups;
    for (auto& [key, candidates] : byKey) {
        // Ordered by number and not by name, so part 10 follows part 2 even without leading zeros.
        // The name decides between equal numbers, as in "m-1-of-2" and "m-01-of-2".
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.part != b.part) return a.part < b.part;
            return a.url.filename().string() < b.url.filename().string();
        });
        std::vector<fs::path> group;
        for (const auto& candidate : candidates)
            group.push_back(candidate.url);
        groups.push_back(std::move(group));
    }
    // The map was ordered by key, which is not the order of the file names. front() is valid
    // because a key enters the map only together with a candidate.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.front().filename().string() < b.front().filename().string();
    });
    return groups;
}

// Needs both a config.json whose "model_type" is a string and at least one .safetensors entry
// beside it; a config.json alone is too common a name to identify a model.
bool LocalModelsFinder::isMLXModel(const fs::path& folder) {
    const auto data = read(folder / "config.json");
    if (!data) return false;
    const nlohmann::json config = nlohmann::json::parse(*data, nullptr, false);
    if (config.is_discarded() || !config.is_object()) return false;
    const auto type = config.find("model_type");
    if (type == config.end() || !type->is_string()) return false;
    const auto all = entries(folder);
    return std::any_of(all.begin(), all.end(),
                       [](const fs::path& entry) { return lowerExtension(entry) == "safetensors"; });
}

// Looks exactly two folder levels below the models folder, and both names form the label, as in
// "publisher/model".
std::vector<LocalModelsFinder::Model> LocalModelsFinder::lmStudioRows() const {
    std::vector<Model> models;
    const fs::path root = home_ / ".lmstudio" / "models";
    for (const auto& first : subfolders(root)) {
        for (const auto& folder : subfolders(first)) {
            const std::string label = first.filename().string() + "/" + folder.filename().string();
            const auto groups = ggufGroups(folder);
            // Several models in one folder are offered one by one, each with its own files, so
            // choosing one leaves its neighbours. Other files of the folder then belong to no row.
            if (groups.size() >= 2) {
                for (const auto& group : groups) {
                    std::int64_t size = 0;
                    for (const auto& file : group)
                        size += sizeOf(file);
                    const std::string stem = group.front().stem().string();
                    // The shown name drops the part number: "m-00001-of-00002" and its second part
                    // appear as one row ending in "(m)".
                    const auto piece = shard(stem);
                    models.push_back(
                        Model{group.front(), group, size, modificationDate(group.front()),
                              "LM Studio: " + label + " (" + (piece ? piece->base : stem) + ")"});
                }
            } else if (groups.size() == 1 || isMLXModel(folder)) {
                // No groups at this point means the folder passed isMLXModel(), which yields no
                // single model file to date the row by, so the folder's own date is used.
                const auto modified =
                    groups.empty() ? modificationDate(folder) : modificationDate(groups.front().front());
                // Here the folder itself is the model's one path, so both its size and its removal
                // cover everything in it.
                models.push_back(Model{folder, {folder}, sizeOf(folder), modified, "LM Studio: " + label});
            }
        }
    }
    return models;
}

// Gathers the manifests below a folder, where nullopt means the tree could not be fully understood
// and an empty list means it holds none. `depth` is the number of folder levels that may still be
// listed, which also bounds the recursion.
std::optional<std::vector<fs::path>> LocalModelsFinder::manifestFiles(const fs::path& folder, int depth) {
    if (depth <= 0) return std::nullopt;
    std::vector<std::string> names;
    if (!FolderListing::names(folder, names)) return std::nullopt;
    std::sort(names.begin(), names.end());
    std::vector<fs::path> files;
    for (const auto& name : names) {
        const fs::path entry = folder / name;
        std::error_code statusError;
        const auto status = fs::symlink_status(entry, statusError);
        if (statusError) return std::nullopt;
        // Anything unexpected in the tree withholds the whole store rather than guessing.
        if (fs::is_symlink(status)) return std::nullopt;
        if (fs::is_directory(status)) {
            if (name.starts_with(".")) return std::nullopt;
            // A failure at a deeper level is passed up unchanged, so a partial list never reaches
            // ollamaStore().
            auto inner = manifestFiles(entry, depth - 1);
            if (!inner) return std::nullopt;
            files.insert(files.end(), inner->begin(), inner->end());
        } else if (fs::is_regular_file(status)) {
            // Hidden files such as .DS_Store are no manifests and are passed over, whereas a
            // hidden folder fails the walk.
            if (!name.starts_with(".")) files.push_back(entry);
        } else {
            return std::nullopt;
        }
    }
    return files;
}

// An entry no manifest names may belong to a download whose manifest is not written yet, so a
// recent one counts as a running pull. `known` must therefore hold the blobs of all manifests, not
// just of those offered.
bool LocalModelsFinder::pullMayBeRunning(const fs::path& blobs, const std::set<std::string>& known,
                                         Date now) {
    std::vector<std::string> names;
    if (!FolderListing::names(blobs, names)) {
        std::error_code existsError;
        return fs::exists(blobs, existsError); // existing but unreadable: a pull may be running
    }
    for (const auto& name : names) {
        if (name.starts_with(".") || known.contains(name)) continue;
        const auto date = modificationDate(blobs / name, false);
        // An unreadable date counts as recent. So does a date in the future, whose age is
        // negative. An entry 59 minutes old blocks the store, one exactly an hour old does not.
        if (!date || now - *date < pullQuietTime) return true;
    }
    return false;
}

// Reads every manifest before it builds a row, since the use of a blob can be judged only from all
// of them. Returns nothing when the store is absent or cannot be judged, and a store without rows
// when it is sound but holds no GGUF model.
std::optional<LocalModelsFinder::OllamaStore> LocalModelsFinder::ollamaStore() const {
    const fs::path models = home_ / ".ollama" / "models";
    const fs::path manifests = models / "manifests";
    const fs::path blobs = models / "blobs";
    std::error_code error;
    if (!fs::is_directory(manifests, error)) return std::nullopt;
    const std::string root = CanonicalPath::of(manifests);
    // Seven levels are the manifests folder and six below it; a folder nested deeper withholds the
    // store.
    const auto files = manifestFiles(manifests, 7);
    if (!files) return std::nullopt;

    OllamaStore store;
    std::vector<fs::path> modelManifests;
    for (const auto& manifest : *files) {
        // The "/" belongs to the test: without it a neighbour such as "manifests-old" would pass
        // as lying inside.
        if (!CanonicalPath::of(manifest).starts_with(root + "/")) return std::nullopt;
        const auto data = read(manifest);
        if (!data) return std::nullopt;
        const auto decoded = decodeManifest(*data);
        if (!decoded) return std::nullopt;
        std::vector<Layer> layers;
        if (decoded->config) layers.push_back(*decoded->config);
        if (decoded->layers) layers.insert(layers.end(), decoded->layers->begin(), decoded->layers->end());
        // A set, so a digest listed twice in one manifest counts once; the use counts below rely
        // on this. Blobs missing on disk are left out, as they have neither size nor anything to
        // remove.
        std::set<fs::path> present;
        for (const auto& layer : layers) {
            const auto name = blobName(layer.digest);
            if (!name) continue;
            std::error_code existsError;
            if (fs::exists(blobs / *name, existsError)) present.insert(blobs / *name);
        }
        // Recorded before the tests that may skip the manifest: a manifest that never becomes a
        // row still uses its blobs and must keep them from being removed.
        store.blobsByManifest[manifest] = std::move(present);

        if (!decoded->layers) continue;
        const auto modelLayer =
            std::find_if(decoded->layers->begin(), decoded->layers->end(), [](const Layer& layer) {
                const std::string suffix = ".model";
                return layer.mediaType && layer.mediaType->size() >= suffix.size() &&
                       layer.mediaType->compare(layer.mediaType->size() - suffix.size(), suffix.size(),
                                                suffix) == 0;
            });
        if (modelLayer == decoded->layers->end() || !modelLayer->digest) continue;
        const auto modelBlob = blobName(modelLayer->digest);
        // A model layer without a digest only costs the manifest its row, but a digest of an
        // unknown form withholds the whole store.
        if (!modelBlob) return std::nullopt;
        if (startsWithGGUF(blobs / *modelBlob)) modelManifests.push_back(manifest);
    }

    std::set<std::string> known;
    std::map<fs::path, int> useCount;
    for (const auto& [manifest, set] : store.blobsByManifest) {
        for (const auto& blob : set) {
            known.insert(blob.filename().string());
            // Counts the manifests that name the blob.
            ++useCount[blob];
        }
    }
    if (pullMayBeRunning(blobs, known, std::chrono::system_clock::now())) return std::nullopt;

    // Manifests with the same set of blobs become one row: removing just one of them would free
    // none of the blobs, since the others still name them.
    std::map<std::set<fs::path>, std::vector<fs::path>> groups;
    for (const auto& manifest : modelManifests)
        groups[store.blobsByManifest[manifest]].push_back(manifest);
    for (auto& [set, members] : groups) {
        // The front member becomes the anchor by which the row is recognised later, so the order
        // must not vary between scan and removal. Equal tags from different folders keep the order
        // of the walk.
        std::stable_sort(members.begin(), members.end(),
                         [](const fs::path& a, const fs::path& b) { return displayTag(a) < displayTag(b); });
        std::int64_t size = 0;
        // Only blobs used by this row alone count towards its size. With A and B both on {x, y}
        // and C on {y, z}, x has 2 uses for the 2 members of row A+B and counts; y has 3 and
        // counts in neither row, although it goes when both rows are chosen.
        for (const auto& blob : set)
            if (useCount[blob] == static_cast<int>(members.size())) size += sizeOf(blob);
        std::optional<Date> modified;
        std::vector<std::string> tags;
        for (const auto& manifest : members) {
            size += sizeOf(manifest);
            const auto date = modificationDate(manifest);
            // The row shows the date of its most recently changed manifest; unreadable dates are
            // passed over.
            if (date && (!modified || *date > *modified)) modified = date;
            tags.push_back(displayTag(manifest));
        }
        store.rows.push_back(OllamaRow{
            members, Model{members.front(), members, size, modified, "Ollama: " + joined(tags, ", ")}});
    }
    // The groups came out in the order of their blob names, which are digests and say nothing to a
    // reader.
    std::sort(store.rows.begin(), store.rows.end(),
              [](const OllamaRow& a, const OllamaRow& b) { return a.model.anchor < b.model.anchor; });
    return store;
}

std::vector<LocalModelsFinder::Model> LocalModelsFinder::models() const {
    auto all = lmStudioRows();
    if (const auto store = ollamaStore())
        for (const auto& row : store->rows)
            all.push_back(row.model);
    // The removal takes only files the home reaches without a link (a store linked elsewhere, say):
    // a model it would always refuse is not offered.
    std::erase_if(all, [&](const Model& model) {
        // One file that fails drops the whole model. For Ollama rows the files are the manifests
        // only; plannedRemoval() tests the blobs one by one.
        return !std::all_of(model.files.begin(), model.files.end(), [&](const fs::path& file) {
            return RootPatterns::reachedWithoutLinks(file, home_);
        });
    });
    return all;
}

ScanCategory LocalModelsFinder::scan() const {
    std::vector<ScanItem> items;
    for (const auto& model : models())
        items.emplace_back(model.anchor, model.size, model.modified, model.name, false);
    // Largest first; models of equal size keep the order of models().
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size() > b.size(); });
    return ScanCategory(
        categoryID, title(),
        "Mit Ollama und LM Studio heruntergeladene Sprachmodelle, je mehrere GB groß. Projekte, die ein "
        "Modell "
        "nutzen, funktionieren nach dem Entfernen erst wieder, wenn es neu geladen ist. Teilen sich "
        "Ollama-Modelle Dateien, bleiben diese, solange ein anderes Modell sie nutzt.",
        false, std::move(items), false, std::nullopt,
        "Ausgewählte lokale Modelle nutzen deine Projekte vielleicht noch. Nach dem Entfernen melden sie "
        "Fehler, "
        "bis du die Modelle neu lädst.");
}

// Reads the stores once, when the predicate is built, and compares canonical anchors afterwards.
// The set is shared and constant, and the home is captured by value, so copies of the predicate
// are cheap to make and do not need this finder to stay alive.
LocalModelsFinder::Predicate LocalModelsFinder::offeredNow() const {
    auto anchors = std::make_shared<const std::set<std::string>>([this] {
        std::set<std::string> set;
        for (const auto& model : models())
            set.insert(CanonicalPath::of(model.anchor));
        return set;
    }());
    return [anchors, home = home_](const fs::path& url) {
        // The way to the path is tested again at each call, while the set stays as it was when the
        // predicate was built.
        return RootPatterns::reachedWithoutLinks(url, home) && anchors->contains(CanonicalPath::of(url));
    };
}

std::vector<ScanItem> LocalModelsFinder::removal(const std::vector<ScanItem>& chosen) const {
    return plannedRemoval(chosen).items;
}

// Works from the stores as they are now and takes from `chosen` only the identity of the rows, so
// files added to or gone from a model since the scan are accounted for.
LocalModelsFinder::Removal LocalModelsFinder::plannedRemoval(const std::vector<ScanItem>& chosen) const {
    // Canonical on both sides, so a chosen path and a fresh anchor meet even when they are written
    // differently.
    std::set<std::string> selected;
    for (const auto& item : chosen)
        selected.insert(CanonicalPath::of(item.url()));
    std::set<std::string> matched;
    std::vector<fs::path> paths;

    // Every path removed is reached from the home without a link; a model whose way runs through
    // one now counts as changed since the scan.
    const auto reached = [&](const fs::path& path) { return RootPatterns::reachedWithoutLinks(path, home_); };
    for (const auto& model : lmStudioRows()) {
        const std::string anchor = CanonicalPath::of(model.anchor);
        if (!selected.contains(anchor)) continue;
        if (!std::all_of(model.files.begin(), model.files.end(), reached)) continue;
        matched.insert(anchor);
        paths.insert(paths.end(), model.files.begin(), model.files.end());
    }

    if (const auto store = ollamaStore()) {
        std::set<fs::path> chosenManifests;
        for (const auto& row : store->rows) {
            const std::string anchor = CanonicalPath::of(row.model.anchor);
            if (!selected.contains(anchor)) continue;
            // A row is taken whole or not at all. If it is refused, its manifests stay out of the
            // chosen ones and so protect their blobs below.
            if (!std::all_of(row.manifests.begin(), row.manifests.end(), reached)) continue;
            matched.insert(anchor);
            for (const auto& manifest : row.manifests) {
                chosenManifests.insert(manifest);
                paths.push_back(manifest);
            }
        }
        // A blob goes only when no manifest outside the selection names it.
        std::set<fs::path> remaining;
        // With A on {x, y} chosen and C on {y, z} not, the candidates are x and y and the
        // remaining ones y and z, so only x goes. The loop runs over all manifests, including
        // those without a row.
        std::set<fs::path> candidates;
        for (const auto& [manifest, blobs] : store->blobsByManifest) {
            (chosenManifests.contains(manifest) ? candidates : remaining).insert(blobs.begin(), blobs.end());
        }
        // A blob left behind for its way is only space not freed.
        for (const auto& blob : candidates) // a std::set is already in ascending path order
            if (!remaining.contains(blob) && reached(blob)) paths.push_back(blob);
    }

    Removal removal;
    // Sizes are measured again here, so a blob freed only by choosing several rows together is
    // included.
    for (const auto& path : paths)
        removal.items.emplace_back(path, sizeOf(path));
    // A chosen model that can no longer be taken is reported, never dropped without a word.
    std::set<std::string> reported;
    for (const auto& item : chosen) {
        const std::string canonical = CanonicalPath::of(item.url());
        // insert() tells whether the path is new, so a model chosen twice is reported once, under
        // the path it was first chosen by.
        if (!matched.contains(canonical) && reported.insert(canonical).second)
            removal.changed.push_back(item.url());
    }
    return removal;
}

} // namespace kestrane

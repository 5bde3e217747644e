/*
 * Checks how local AI model files in a home folder are turned into rows to offer and into lists of
 * paths to remove. A temporary home gets a fake LM Studio folder, a fake Ollama store or both, and
 * a finder built on its root reads them back. The removal tests hand row anchors back as chosen
 * items, some after the disk has changed, and compare the planned paths. Ollama needs the most
 * care, because its models share blob files and a doubtful store is withheld as a whole.
 */
#include "engine/foundation/FileSizer.h"
#include "engine/junk/LocalModelsFinder.h"
#include "tests/fixtures/MacTree.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kestrane::LocalModelsFinder;
using kestrane::ScanItem;
using kestrane::testing::MacTree;

namespace {

// 8192 bytes: four of magic and 8188 of filler. The magic makes a .gguf file count; bad.gguf below
// starts with other bytes and gives no row.
const std::string gguf = std::string("GGUF") + std::string(8188, 'w');

std::string digest(char c) {
    return std::string(64, c);
}

// An Ollama store: manifests named library/<model>/<tag> naming blobs by digest.
struct OllamaFixture {
    MacTree& home;
    fs::path blob(char c, const std::string& content) {
        const fs::path path = home.file(".ollama/models/blobs/sha256-" + digest(c), content);
        // Moves the blob out of the last hour. A fresh blob that no manifest names looks like a
        // pull in progress and withholds the store.
        home.age(".ollama/models/blobs/sha256-" + digest(c), 1);
        return path;
    }
    // Writes a manifest whose config is blob c and whose first layer is modelBlob. The extra text
    // lands inside the layers array right behind that layer, so it is either empty or starts with
    // a comma, as layer() does.
    fs::path manifest(const std::string& model, const std::string& tag, char modelBlob,
                      const std::string& extra) {
        const std::string text =
            R"({"config":{"mediaType":"application/vnd.docker.container.image.v1+json","digest":"sha256:)" +
            digest('c') +
            R"("},"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)" +
            digest(modelBlob) + R"("})" + extra + "]}";
        return home.file(".ollama/models/manifests/registry.ollama.ai/library/" + model + "/" + tag, text);
    }
    static std::string layer(char c) {
        return R"(,{"mediaType":"application/vnd.ollama.image.params","digest":"sha256:)" + digest(c) +
               R"("})";
    }
    // One model in each store: "alpha" in Ollama's, one file in LM Studio's.
    void plantOneModelEach() {
        blob('c', "config");
        blob('a', gguf);
        manifest("alpha", "latest", 'a', "");
        home.file(".lmstudio/models/v/m/model.gguf", gguf);
    }
};

std::vector<fs::path> urls(const std::vector<ScanItem>& items) {
    std::vector<fs::path> list;
    for (const auto& item : items)
        list.push_back(item.url());
    return list;
}

// A path that cannot be measured yields -1 instead of 0, so it does not pass for an empty file.
std::int64_t allocated(const fs::path& path) {
    return kestrane::FileSizer::allocatedSize(path, "/", 0).value_or(-1);
}

} // namespace

// A folder with one model is anchored at the folder itself, one with several models gets a row per
// model anchored at its first file, and an MLX folder counts through its config and weights. The
// fake folder gives no row: one file lacks the magic and the other is a link.
TEST(LocalModelsFinderTests, LmStudioFoldersGroupsAndMlx) {
    MacTree home;
    const fs::path models = home.folder(".lmstudio/models");
    home.file(".lmstudio/models/vendor/single/model.gguf", gguf);
    home.file(".lmstudio/models/vendor/single/README.md", "x");
    home.file(".lmstudio/models/vendor/split/name-00001-of-00002.gguf", gguf);
    home.file(".lmstudio/models/vendor/split/name-00002-of-00002.gguf", gguf);
    home.file(".lmstudio/models/vendor/split/other.gguf", gguf);
    home.file(".lmstudio/models/vendor/fake/bad.gguf", "NOPE and more");
    home.symlink(".lmstudio/models/vendor/fake/link.gguf", models / "vendor/single/model.gguf");
    home.file(".lmstudio/models/vendor/mlx/config.json", R"({"model_type":"llama"})");
    home.file(".lmstudio/models/vendor/mlx/model.SafeTensors", "tensors");
    // model_type has to be a string; the number 3 disqualifies the folder although its weights are
    // there.
    home.file(".lmstudio/models/vendor/mlxNoType/config.json", R"({"model_type":3})");
    home.file(".lmstudio/models/vendor/mlxNoType/model.safetensors", "tensors");

    const auto rows = LocalModelsFinder(home.root()).lmStudioRows();
    std::vector<std::pair<fs::path, std::string>> got;
    for (const auto& row : rows)
        got.emplace_back(row.anchor, row.name);
    const std::vector<std::pair<fs::path, std::string>> expected{
        {models / "vendor/mlx", "LM Studio: vendor/mlx"},
        {models / "vendor/single", "LM Studio: vendor/single"},
        {models / "vendor/split/name-00001-of-00002.gguf", "LM Studio: vendor/split (name)"},
        {models / "vendor/split/other.gguf", "LM Studio: vendor/split (other)"},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rows[2].files, (std::vector<fs::path>{models / "vendor/split/name-00001-of-00002.gguf",
                                                    models / "vendor/split/name-00002-of-00002.gguf"}));
    EXPECT_EQ(rows[2].size, allocated(rows[2].files[0]) + allocated(rows[2].files[1]));
    EXPECT_EQ(rows[1].size, allocated(models / "vendor/single"));
}

TEST(LocalModelsFinderTests, ShardNames) {
    struct Case {
        std::string stem;
        std::optional<std::tuple<std::string, long long, long long>> shard;
    };
    // The stem is split so that dashes may occur in the base: a-b-+2-of-4 gives base a-b, part 2
    // and count 4, with the plus sign accepted. Refused are a count that is no number, a missing
    // base, an upper-case OF and a space before the part.
    const std::vector<Case> cases{{"name-00001-of-00003", std::tuple{"name", 1LL, 3LL}},
                                  {"a-b-+2-of-4", std::tuple{"a-b", 2LL, 4LL}},
                                  {"name-1-of-x", std::nullopt},
                                  {"1-of-3", std::nullopt},
                                  {"name-1-OF-3", std::nullopt},
                                  {"name- 1-of-3", std::nullopt}};
    for (const auto& c : cases) {
        const auto shard = LocalModelsFinder::shard(c.stem);
        ASSERT_EQ(shard.has_value(), c.shard.has_value()) << c.stem;
        if (shard) {
            EXPECT_EQ(std::tuple(shard->base, shard->part, shard->count), *c.shard) << c.stem;
        }
    }
}

// Two tags of alpha name the same model blob and become one row, while beta has its own. The
// config blob is shared by all three manifests, and the size and removal checks turn on it.
TEST(LocalModelsFinderTests, OllamaSharedBlobIsCountedInNoRowAndKeptWhileAnotherModelNeedsIt) {
    MacTree home;
    OllamaFixture store{home};
    const fs::path shared = store.blob('c', "config"); // every manifest's config
    const fs::path modelA = store.blob('a', gguf);
    const fs::path modelB = store.blob('b', gguf);
    const fs::path params = store.blob('d', std::string(5000, 'p')); // A and its twin tag only
    const fs::path a = store.manifest("alpha", "latest", 'a', OllamaFixture::layer('d'));
    const fs::path a2 = store.manifest("alpha", "7b", 'a', OllamaFixture::layer('d'));
    const fs::path b = store.manifest("beta", "latest", 'b', "");

    const LocalModelsFinder finder(home.root());
    const auto ollama = finder.ollamaStore();
    ASSERT_TRUE(ollama);
    ASSERT_EQ(ollama->rows.size(), 2u);
    const auto& alpha = ollama->rows[0].model;
    // Tags are listed in sorted order, 7b before latest, and the manifest of the first becomes the
    // anchor that later selects the row.
    EXPECT_EQ(alpha.name, "Ollama: alpha:7b, alpha:latest");
    EXPECT_EQ(alpha.anchor, a2);
    // The shared config blob is counted in neither row; A's model and params blobs are its own.
    EXPECT_EQ(alpha.size, allocated(modelA) + allocated(params) + allocated(a) + allocated(a2));
    EXPECT_EQ(ollama->rows[1].model.size, allocated(modelB) + allocated(b));

    // Only alpha chosen: its manifests and exclusive blobs go, the shared config blob stays.
    auto removal = finder.plannedRemoval({ScanItem(a2, 1)});
    // The plan lists manifests first and then blobs in digest order. Choosing anchor a2 alone also
    // brings in its twin tag a.
    EXPECT_EQ(urls(removal.items), (std::vector<fs::path>{a2, a, modelA, params}));
    EXPECT_TRUE(removal.changed.empty());
    // Both chosen: the shared blob goes too, once.
    removal = finder.plannedRemoval({ScanItem(a2, 1), ScanItem(ollama->rows[1].model.anchor, 1)});
    EXPECT_EQ(urls(removal.items), (std::vector<fs::path>{a2, a, b, modelA, modelB, shared, params}));

    // A tag pulled after the scan that names alpha's model blob keeps that blob.
    home.age(".ollama/models/blobs/sha256-" + digest('d'), 1);
    store.manifest("gamma", "latest", 'a', "");
    // Blob a is now named by gamma too and drops out; params blob d is still named by alpha alone
    // and goes.
    EXPECT_EQ(urls(LocalModelsFinder(home.root()).removal({ScanItem(a2, 1)})),
              (std::vector<fs::path>{a2, a, params}));
}

TEST(LocalModelsFinderTests, OllamaStoreIsWithheldWhenAnythingIsUnsure) {
    // Each case adds one doubtful thing to an intact store. The manifests go under r/l/m, away
    // from the branch where the fixture puts its own, so trouble elsewhere in the manifests tree
    // is seen to matter as well.
    const std::vector<std::pair<std::string, std::function<void(MacTree&)>>> cases{
        {"undecodable manifest",
         [](MacTree& h) { h.file(".ollama/models/manifests/r/l/m/bad", "{\"layers\":3}"); }},
        {"empty manifest", [](MacTree& h) { h.file(".ollama/models/manifests/r/l/m/empty", ""); }},
        {"link in the tree",
         [](MacTree& h) { h.symlink(".ollama/models/manifests/r/l/m/link", h / "elsewhere"); }},
        {"hidden folder", [](MacTree& h) { h.folder(".ollama/models/manifests/r/.cache"); }},
        {"recent unnamed blob", [](MacTree& h) { h.file(".ollama/models/blobs/sha256-partial", "x"); }},
        {"model digest naming no blob",
         [](MacTree& h) {
             h.file(".ollama/models/manifests/r/l/m/odd",
                    R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"md5:zz"}]})");
         }},
    };
    for (const auto& [label, spoil] : cases) {
        MacTree home;
        OllamaFixture store{home};
        store.plantOneModelEach();
        // The store has to be accepted before it is spoiled; otherwise the refusal below could
        // have another cause.
        ASSERT_TRUE(LocalModelsFinder(home.root()).ollamaStore()) << label;
        spoil(home);
        const LocalModelsFinder finder(home.root());
        EXPECT_FALSE(finder.ollamaStore()) << label;
        EXPECT_EQ(finder.models().size(), 1u) << label; // LM Studio still listed
    }

    // An unnamed blob that has been quiet for over an hour, or a hidden one, is no pull.
    MacTree home;
    OllamaFixture store{home};
    store.blob('a', gguf);
    // The manifest names config blob c, which is not planted here, and the store is accepted all
    // the same.
    store.manifest("alpha", "latest", 'a', "");
    home.file(".ollama/models/blobs/.tmp", "x");
    home.file(".ollama/models/blobs/sha256-old", "x");
    // 61 minutes lies just beyond the hour and the 59 further down just within it, so the two
    // checks pin the limit from both sides.
    fs::last_write_time(home / ".ollama/models/blobs/sha256-old",
                        fs::file_time_type::clock::now() - std::chrono::minutes(61));
    EXPECT_TRUE(LocalModelsFinder(home.root()).ollamaStore());
    fs::last_write_time(home / ".ollama/models/blobs/sha256-old",
                        fs::file_time_type::clock::now() - std::chrono::minutes(59));
    EXPECT_FALSE(LocalModelsFinder(home.root()).ollamaStore());
}

TEST(LocalModelsFinderTests, ScanOffersEachModelOnceAndRecheckFollowsChanges) {
    MacTree home;
    OllamaFixture store{home};
    store.blob('c', "config");
    store.blob('a', gguf);
    const fs::path manifest = store.manifest("alpha", "latest", 'a', "");
    const fs::path folder = home.folder(".lmstudio/models/v/m");
    home.file(".lmstudio/models/v/m/model.gguf", gguf);

    const auto category = LocalModelsFinder(home.root()).scan();
    EXPECT_EQ(category.id(), "localModels");
    EXPECT_EQ(category.title(), "Lokale KI-Modelle");
    EXPECT_FALSE(category.selectedByDefault());
    ASSERT_EQ(category.items.size(), 2u);
    // Yields a predicate that accepts the anchors of the current rows: the folder for LM Studio,
    // the manifest for Ollama.
    const auto offered = LocalModelsFinder(home.root()).offeredNow();
    EXPECT_TRUE(offered(folder));
    EXPECT_TRUE(offered(manifest));
    // The same model reached through a link is not the one offered.
    EXPECT_FALSE(offered(home.symlink("via", home / ".lmstudio") / "models/v/m"));
    EXPECT_FALSE(offered(folder / "model.gguf"));

    // The folder now holds two models: the folder itself is no longer offered.
    home.file(".lmstudio/models/v/m/second.gguf", gguf);
    // A folder is the anchor while it holds a single model. With second.gguf beside the first, the
    // files are anchored one by one, as in the split folder above.
    const LocalModelsFinder later(home.root());
    EXPECT_FALSE(later.offeredNow()(folder));
    const auto removal = later.plannedRemoval({ScanItem(folder, 1), ScanItem(manifest, 1)});
    // The changed folder is reported, not dropped without a word; the Ollama model still goes.
    EXPECT_EQ(removal.changed, std::vector<fs::path>{folder});
    EXPECT_EQ(urls(removal.items).front(), manifest);

    // A pull starting between the re-check and the removal: every chosen Ollama model is reported.
    home.file(".ollama/models/blobs/sha256-incoming", "x");
    // The same finder notices the new blob, so the plan reads the disk when it is called and does
    // not rest on an earlier look.
    const auto during = later.plannedRemoval({ScanItem(manifest, 1)});
    EXPECT_TRUE(during.items.empty());
    EXPECT_EQ(during.changed, std::vector<fs::path>{manifest});
    EXPECT_TRUE(later.removal({}).empty());
}

TEST(LocalModelsFinderTests, ModelsReachedThroughALinkAboveTheStoresAreNotOffered) {
    // The removal takes only what the home reaches without a link, so the scan must not offer
    // a model it would then always refuse as changed.
    for (const std::string level : {".ollama", ".ollama/models", ".lmstudio", ".lmstudio/models"}) {
        MacTree home;
        MacTree elsewhere;
        OllamaFixture store{home};
        store.plantOneModelEach();
        ASSERT_EQ(LocalModelsFinder(home.root()).scan().items.size(), 2u) << level;

        // The rename has to come first, because the link takes over the name it frees.
        fs::rename(home / level, elsewhere / "moved");
        home.symlink(level, elsewhere / "moved");
        const LocalModelsFinder finder(home.root());
        const auto items = finder.scan().items;
        EXPECT_EQ(items.size(), 1u) << level;
        for (const auto& item : items) {
            EXPECT_FALSE(item.url().string().starts_with((home / level).string())) << level;
            EXPECT_TRUE(finder.plannedRemoval({item}).changed.empty()) << level;
        }
    }
}

/*
 * Checks an ignore list that loads its entries from a preference store under the key IgnoreList
 * and saves them there as a JSON array in a data blob. Tests plant a value or start empty, build
 * the list on CountingStore, change it, then read back the items, the stored array and the write
 * count; the round trip uses a real defaults file instead. An entry is identified by area and key
 * together, while its name and detail play no part in identity. The later tests ask the list about
 * paths and bundle ids, and the last one pins the table of areas.
 */
#include "app/core/IgnoreList.h"
#include "app/core/settings/UserDefaults.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using nlohmann::json;

// An in-memory store that counts writes, to tell "nothing written" from "written unchanged".
class CountingStore final : public PreferenceStore {
public:
    std::optional<std::string> string(std::string_view key) const override {
        const auto value = object(key);
        if (!value || !value->text()) return std::nullopt;
        return *value->text();
    }
    std::optional<PreferenceValue> object(std::string_view key) const override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    // Counts before looking at the value, so rewriting an equal value and erasing an absent key
    // both count as writes. A missing value means erase, which is how removeObject ends up here
    // too.
    void set(std::optional<PreferenceValue> value, std::string_view key) override {
        ++writes;
        if (value)
            values.insert_or_assign(std::string(key), *value);
        else
            values.erase(std::string(key));
    }
    void removeObject(std::string_view key) override { set(std::nullopt, key); }

    // Puts the bytes straight into the map, past set(), so planting a list leaves the write count
    // at 0.
    void storeText(const std::string& text) {
        values.insert_or_assign("IgnoreList",
                                PreferenceValue(PreferenceValue::Data(text.begin(), text.end())));
    }
    json storedArray() const {
        const auto value = object("IgnoreList");
        EXPECT_TRUE(value && value->data()) << "the list is stored as a data blob";
        // EXPECT_TRUE does not stop the function, so this guard keeps the parse below from
        // dereferencing nothing. The JSON null it returns equals no array, so the caller's
        // comparison fails as well.
        if (!value || !value->data()) return nullptr;
        return json::parse(value->data()->begin(), value->data()->end());
    }

    // The transparent std::less<> lets find() take a string_view without building a string first.
    std::map<std::string, PreferenceValue, std::less<>> values;
    int writes = 0;
};

// The exact stored form of one item. JSON objects compare without regard to member order, but one
// extra or missing member makes them unequal.
json element(const IgnoredItem& item) {
    return {{"area", toString(item.area)}, {"key", item.key}, {"name", item.name}, {"detail", item.detail}};
}

// The film lies inside the folder of the next entry and shares its area, so the tests can tell
// removal by id from removal by path prefix.
const IgnoredItem film{IgnoreArea::largeFiles, "/Users/me/Movies/Film.mov", "Film.mov", "Filme"};
const IgnoredItem movies{IgnoreArea::largeFiles, "/Users/me/Movies", "Movies", "Ordner"};
const IgnoredItem editor{IgnoreArea::updates, "com.example.Editor", "Editor", "Programm"};

TEST(IgnoreListTests, NoStoredListStartsEmptyAndTheFirstAddWritesOneElement) {
    CountingStore store;
    IgnoreList list(store);
    EXPECT_TRUE(list.items().empty());
    EXPECT_EQ(store.writes, 0) << "loading never writes";

    list.add(film);
    EXPECT_EQ(store.storedArray(), json::array({element(film)}));
}

TEST(IgnoreListTests, RoundTripsThroughTheDefaultsFile) {
    testing::TempDir dir("ignore");
    // Quotes, a backslash, a tab and non-ASCII letters must all survive JSON escaping on the way
    // out and back.
    const IgnoredItem unusual{IgnoreArea::systemJunk, "/Users/me/Café \"x\"\\y/ä\tb", "ä\tb",
                              "Caches / Logs"};
    {
        // This store ends with the inner scope, so the entries read further down can only come
        // from the file.
        UserDefaults defaults(dir / "defaults.json");
        IgnoreList list(defaults);
        list.add(film);
        list.add(unusual);
        list.add(editor);
    }
    UserDefaults reread(dir / "defaults.json");
    IgnoreList list(reread);
    EXPECT_EQ(list.items(), (std::vector<IgnoredItem>{film, unusual, editor}));
    EXPECT_EQ(list.items(IgnoreArea::largeFiles), std::vector<IgnoredItem>{film});
}

TEST(IgnoreListTests, ElementsThatDoNotDecodeAreKeptBehindTheItems) {
    const json downloads = {{"area", "downloads"}, {"key", "/x"}, {"name", "x"}, {"detail", "d"}};
    const json noDetail = {{"area", "largeFiles"}, {"key", "/y"}, {"name", "y"}};
    const json wrongType = {{"area", "largeFiles"}, {"key", 7}, {"name", "z"}, {"detail", "d"}};
    // An unknown member does not stop an element from decoding, but it is dropped at the next
    // save: the array expected below holds only the four known members.
    const json extraMember = {
        {"area", "updates"}, {"key", "com.a"}, {"name", "A"}, {"detail", "P"}, {"v", 2}};
    CountingStore store;
    store.storeText(json::array({element(movies), downloads, noDetail, 42, wrongType, extraMember}).dump());

    IgnoreList list(store);
    const IgnoredItem fromExtra{IgnoreArea::updates, "com.a", "A", "P"};
    EXPECT_EQ(list.items(), (std::vector<IgnoredItem>{movies, fromExtra}));

    list.add(editor);
    // A save writes the decoded items first and then the undecoded elements in their former order.
    // The extra-member element, planted last, therefore moves up to second place.
    EXPECT_EQ(store.storedArray(), json::array({element(movies), element(fromExtra), element(editor),
                                                downloads, noDetail, 42, wrongType}));

    list.reset();
    EXPECT_TRUE(list.items().empty());
    // Resetting all areas clears the items only; the four elements that never decoded are written
    // back.
    EXPECT_EQ(store.storedArray(), json::array({downloads, noDetail, 42, wrongType}));
}

TEST(IgnoreListTests, ForeignStoredValuesCountAsAnEmptyList) {
    // Each value fails at a different step: wrong kind of preference, broken JSON, a root that is
    // no array, or a 0xff byte, which UTF-8 never contains. Unlike odd elements inside a proper
    // array, none of this is carried into the next save.
    const std::vector<std::pair<std::string, PreferenceValue>> cases{
        {"text", PreferenceValue(element(film).dump())},
        {"array value", PreferenceValue(PreferenceValue::Array{PreferenceValue("x")})},
        {"number", PreferenceValue(3)},
        {"data that is no JSON", PreferenceValue(PreferenceValue::Data{'[', '{'})},
        {"JSON object", PreferenceValue(PreferenceValue::Data{'{', '}'})},
        {"data that is no UTF-8", PreferenceValue(PreferenceValue::Data{'[', '"', 0xff, '"', ']'})},
    };
    for (const auto& [label, value] : cases) {
        CountingStore store;
        store.values.insert_or_assign("IgnoreList", value);
        IgnoreList list(store);
        EXPECT_TRUE(list.items().empty()) << label;
        list.add(editor);
        EXPECT_EQ(store.storedArray(), json::array({element(editor)})) << label << " is overwritten";
    }
}

TEST(IgnoreListTests, AddingAnExistingIdChangesAndWritesNothing) {
    CountingStore store;
    IgnoreList list(store);
    list.add(film);
    int notified = 0;
    // Attached after the first add, so the counter sees only what the later calls announce.
    list.itemsChanged = [&] { ++notified; };
    const int writes = store.writes;

    // Same area and key, so the entry already there wins and its name and detail stay as they
    // were.
    list.add({film.area, film.key, "Anderer Name", "Anderes Detail"});
    EXPECT_EQ(list.items(), std::vector<IgnoredItem>{film});
    EXPECT_EQ(store.writes, writes);
    EXPECT_EQ(notified, 0);

    // The same key in another area is another entry.
    list.add({IgnoreArea::duplicates, film.key, film.name, film.detail});
    EXPECT_EQ(list.items().size(), 2u);
    EXPECT_EQ(notified, 1);
}

TEST(IgnoreListTests, PutBackAndResetRemoveByIdAndAreaAndAlwaysRewrite) {
    CountingStore store;
    IgnoreList list(store);
    for (const IgnoredItem& item : {film, movies, editor})
        list.add(item);

    const int writes = store.writes;
    list.putBack({});
    EXPECT_EQ(store.writes, writes + 1) << "an empty put-back still rewrites the stored value";
    EXPECT_EQ(list.items().size(), 3u);

    // Ids have the form area|key. The first removes the folder entry but not the film beneath it;
    // the second joins an existing key to the wrong area and matches nothing.
    list.putBack({"largeFiles|/Users/me/Movies", "updates|/Users/me/Movies", "no|match"});
    EXPECT_EQ(list.items(), (std::vector<IgnoredItem>{film, editor}));

    list.reset(IgnoreArea::largeFiles);
    EXPECT_EQ(list.items(), std::vector<IgnoredItem>{editor});
    EXPECT_EQ(store.storedArray(), json::array({element(editor)}));
}

TEST(IgnoreListTests, AssigningTheItemsNotifiesOnlyOnChangeAndDoesNotSave) {
    CountingStore store;
    IgnoreList list(store);
    int notified = 0;
    list.itemsChanged = [&] { ++notified; };
    // Going from empty to one item is a change; the second, equal assignment is not. Neither
    // reaches the store, unlike add, putBack and reset.
    list.setItems({film});
    list.setItems({film});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(store.writes, 0);
}

TEST(IgnoreListTests, FilesMatchTheItemOrAFolderAboveItInTheSameAreaOnly) {
    CountingStore store;
    IgnoreList list(store);
    list.add(movies);
    list.add({IgnoreArea::systemJunk, "/Users/me/Caf\u00e9", "Café", "Caches"}); // composed é

    // Dot segments and doubled or trailing slashes are resolved before comparing, so
    // Movies/../MoviesOld is outside although its text starts with the ignored folder. A match
    // must end at a path separator, which keeps MoviesOld out, and letter case counts. Composed
    // and decomposed é are equal, but a plain e is not.
    const std::vector<std::tuple<std::string, IgnoreArea, bool>> cases{
        {"/Users/me/Movies", IgnoreArea::largeFiles, true},
        {"/Users/me/Movies/", IgnoreArea::largeFiles, true},
        {"/Users/me/Movies/a.mov", IgnoreArea::largeFiles, true},
        {"/Users/me/Movies/../Movies/a.mov", IgnoreArea::largeFiles, true},
        {"/Users/me/./Movies//deep/a.mov", IgnoreArea::largeFiles, true},
        {"/Users/me/MoviesOld/a.mov", IgnoreArea::largeFiles, false},
        {"/Users/me/Movies/../MoviesOld/a.mov", IgnoreArea::largeFiles, false},
        {"/Users/me", IgnoreArea::largeFiles, false},
        {"/users/me/movies/a.mov", IgnoreArea::largeFiles, false},
        {"/Users/me/Movies/a.mov", IgnoreArea::systemJunk, false},
        {"/Users/me/Cafe\u0301/x", IgnoreArea::systemJunk, true}, // decomposed é
        {"/Users/me/Cafe/x", IgnoreArea::systemJunk, false},
    };
    for (const auto& [path, area, expected] : cases)
        EXPECT_EQ(list.ignores(path, area), expected) << path << " in " << toString(area);
}

TEST(IgnoreListTests, AnEmptyKeyHidesNoFile) {
    CountingStore store;
    store.storeText(
        json::array({{{"area", "largeFiles"}, {"key", ""}, {"name", ""}, {"detail", ""}}}).dump());
    IgnoreList list(store);
    // The entry has to be present for the next check to mean anything: taken as a folder prefix,
    // an empty key would lie above every absolute path.
    ASSERT_EQ(list.items().size(), 1u);
    EXPECT_FALSE(list.ignores("/Users/me/a.mov", IgnoreArea::largeFiles));
}

TEST(IgnoreListTests, BundleIdsMatchExactly) {
    CountingStore store;
    IgnoreList list(store);
    list.add(editor);
    // Bundle ids have no folder rule: a shorter id, a longer one and another letter case all miss.
    EXPECT_TRUE(list.ignoresBundleID("com.example.Editor", IgnoreArea::updates));
    EXPECT_FALSE(list.ignoresBundleID("com.example.editor", IgnoreArea::updates));
    EXPECT_FALSE(list.ignoresBundleID("com.example", IgnoreArea::updates));
    EXPECT_FALSE(list.ignoresBundleID("com.example.Editor.helper", IgnoreArea::updates));
    EXPECT_FALSE(list.ignoresBundleID("com.example.Editor", IgnoreArea::uninstaller));
}

TEST(IgnoreListTests, AreasHaveRawValuesTitlesAndFollowTheirAppAreasAvailability) {
    const std::vector<std::tuple<IgnoreArea, std::string, std::string>> table{
        {IgnoreArea::systemJunk, "systemJunk", "Systemmüll"},
        {IgnoreArea::uninstaller, "uninstaller", "Deinstallation"},
        {IgnoreArea::largeFiles, "largeFiles", "Große Dateien"},
        {IgnoreArea::duplicates, "duplicates", "Duplikate"},
        {IgnoreArea::similarPhotos, "similarPhotos", "Ähnliche Fotos"},
        {IgnoreArea::updates, "updates", "Updates"},
        {IgnoreArea::protection, "protection", "Schutz"},
    };
    // The loop indexes allCases() by table position, so the sizes must agree first. A new area
    // needs a row here, in the same order.
    ASSERT_EQ(IgnoreAreas::allCases().size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [area, raw, german] = table[i];
        EXPECT_EQ(IgnoreAreas::allCases()[i], area);
        EXPECT_EQ(toString(area), raw);
        EXPECT_EQ(title(area), german);
        EXPECT_EQ(ignoreAreaFromString(raw), area);
    }
    EXPECT_EQ(ignoreAreaFromString("SystemJunk"), std::nullopt);
    EXPECT_EQ(ignoreAreaFromString("downloads"), std::nullopt);

    const std::vector<IgnoreArea> all(IgnoreAreas::allCases().begin(), IgnoreAreas::allCases().end());
    EXPECT_EQ(IgnoreAreas::available(), all);

    // Withholding duplicates hides both areas of the duplicates screen.
    std::vector<AppArea> withheld(AppAreas::available());
    std::erase(withheld, AppArea::duplicates);
    std::erase(withheld, AppArea::updates);
    // Two withheld app areas remove three of the seven ignore areas, and the four left keep their
    // order.
    EXPECT_EQ(IgnoreAreas::available(withheld),
              (std::vector<IgnoreArea>{IgnoreArea::systemJunk, IgnoreArea::uninstaller,
                                       IgnoreArea::largeFiles, IgnoreArea::protection}));
}

} // namespace
} // namespace kestrane

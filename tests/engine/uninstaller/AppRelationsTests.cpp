/*
 * Checks how AppCatalog relates installed apps to one another: which app is a later generation of
 * another, and which bundles elsewhere are copies (same identifier) or namesakes (similar name,
 * other identifier). The generation cases use made-up values alone. The others build bundles in a
 * MacTree, because places are checked on disk, and hand over a map from path to identifier.
 * Namesakes need a NamesakeIndex, built first from the listed apps and that map.
 */
#include "engine/uninstaller/AppCatalog.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;

InstalledApp app(const std::string& path, const std::string& name, const std::string& id,
                 std::optional<std::string> version) {
    return InstalledApp{path, name, id, std::move(version)};
}

TEST(AppRelationsTests, GenerationsAndSuccessors) {
    const InstalledApp photo1 =
        app("/A/Affinity Photo.app", "Affinity Photo", "com.seriflabs.affinityphoto", "1.10.8");
    const InstalledApp photo2 =
        app("/A/Affinity Photo 2.app", "Affinity Photo 2", "com.seriflabs.affinityphoto2", "2.4.1");
    const InstalledApp designer2 =
        app("/A/Affinity Designer 2.app", "Affinity Designer 2", "com.seriflabs.affinitydesigner2", "2.6");
    const InstalledApp affinity = app("/A/Affinity.app", "Affinity", "com.canva.affinity", "3.0");
    struct Case {
        InstalledApp newer, older;
        bool replaces;
    };
    // The second and third cases differ only in the version: Affinity replaces Affinity Designer 2
    // at 3.0 but not at 2.0, which is no higher than the older app's 2. Foo 2 at version 3.1
    // carries one number in its name and another in its version, and replaces nothing.
    const Case cases[] = {
        {photo2, photo1, true},
        {affinity, designer2, true},
        {app("/A/Affinity.app", "Affinity", "com.canva.affinity", "2.0"), designer2, false},
        {app("/A/Foo.app", "Foo", "com.foo.b", "2.0"), app("/A/Foo1.app", "Foo", "com.foo.a", "1.0"), false},
        {app("/A/Foo 2.app", "Foo 2", "com.foo.two", "3.1"), app("/A/Foo.app", "Foo", "com.foo.one", "1.0"),
         false},
        {photo1, photo2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppCatalog::replaces(c.newer, c.older), c.replaces)
            << c.newer.name << " / " << c.older.name;

    // 365 is not the major version of 16.8; it stays a word of the stem and no generation number
    // results.
    const AppCatalog::Generation office(app("/A/Foo 365.app", "Foo 365", "com.foo.o", "16.8"));
    EXPECT_EQ(office.stem, (std::vector<std::string>{"foo", "365"}));
    EXPECT_EQ(office.number, std::nullopt);
    EXPECT_EQ(AppCatalog::majorVersion("  12.3"), 12);
    // Ten digits give no value, although 1234567890 would still fit a 32-bit int.
    EXPECT_EQ(AppCatalog::majorVersion("1234567890.1"), std::nullopt);
    EXPECT_EQ(AppCatalog::majorVersion("v2"), std::nullopt);

    // Equal versions: the smaller path wins.
    const InstalledApp twinB =
        app("/B/Affinity Photo 2.app", "Affinity Photo 2", "com.seriflabs.x2", "2.4.1");
    // photo1 has two possible successors, both 2.4.1. twinB comes first in the list, yet /A/ sorts
    // before /B/, so photo2 must win whatever the input order.
    const auto successors = AppCatalog::successors({photo1, twinB, photo2});
    ASSERT_EQ(successors.count(photo1.url), 1u);
    EXPECT_EQ(successors.at(photo1.url).url, photo2.url);
    EXPECT_EQ(successors.count(photo2.url), 0u);
}

TEST(AppRelationsTests, CopiesAndNamesakes) {
    MacTree tree;
    const fs::path own = tree.app("Applications", "Foo Bar", "com.example.foo");
    const fs::path copy = tree.app("Other", "Foo Bar", "com.example.foo");
    const fs::path trashed = tree.app("home/.Trash", "Foo Bar", "com.example.foo");
    const fs::path nested = tree.app("Host.app/Contents", "Foo Bar", "com.example.foo");
    const fs::path namesake = tree.app("Other", "FooBar", "com.else.foobar");
    const fs::path gone = tree / "Gone/FooBar.app";
    const InstalledApp foo{own, "Foo Bar", "com.example.foo"};
    // Four entries are there to be refused: own is the app itself, trashed lies in the Trash,
    // nested lies inside another bundle and gone does not exist. The identifier of copy differs in
    // case alone and still counts.
    const std::map<fs::path, std::string> locations = {
        {own, "com.example.foo"},    {copy, "COM.example.foo"},     {trashed, "com.example.foo"},
        {nested, "com.example.foo"}, {namesake, "com.else.foobar"}, {gone, "com.else.gone"}};
    EXPECT_EQ(AppCatalog::copies(foo, locations), std::vector<fs::path>{copy});

    // FooBar matches Foo Bar, as the space does not count; bundles with the app's own identifier
    // are not namesakes.
    const AppCatalog::NamesakeIndex index({foo}, locations);
    EXPECT_EQ(AppCatalog::namesakes(foo, index), std::vector<fs::path>{namesake});
}

// The app's own bundle is no copy of itself, however the place names it; a real copy still is.
TEST(AppRelationsTests, TheAppsOwnPlaceUnderAnyPathIsNoCopy) {
    MacTree tree;
    const fs::path own = tree.app("Applications", "Foo", "com.example.foo");
    const fs::path copy = tree.app("Other", "Foo", "com.example.foo");
    fs::create_directory_symlink(tree / "Applications", tree / "Linked");
    const fs::path linked = tree / "Linked/Foo.app";
    const fs::path dotted = tree / "Other/../Applications/Foo.app";
    const InstalledApp foo{own, "Foo", "com.example.foo"};
    // Each case pairs the places handed in with the copies expected. {own, linked} gives none: two
    // map keys can still be one bundle on disk.
    const std::vector<std::pair<std::vector<fs::path>, std::vector<fs::path>>> cases = {
        {{own}, {}},         {{linked}, {}},        {{dotted}, {}},
        {{own, linked}, {}}, {{own, copy}, {copy}}, {{linked, copy}, {copy}}};
    for (const auto& [places, expected] : cases) {
        std::map<fs::path, std::string> locations;
        for (const fs::path& place : places)
            locations.emplace(place, "com.example.foo");
        EXPECT_EQ(AppCatalog::copies(foo, locations), expected)
            << places.front() << " +" << places.size() - 1;
    }
}

// A listed app's place counts once more only when Spotlight knows it under another identifier:
// then a copy of the app elsewhere learns of it as a namesake.
TEST(AppRelationsTests, AListedPlaceUnderAnotherIdentifierIsANamesake) {
    MacTree tree;
    const InstalledApp foo{tree.app("Applications", "Foo Bar", "com.example.foo"), "Foo Bar",
                           "com.example.foo"};
    const InstalledApp copy{tree.app("Other", "Foo Bar", "com.example.foo"), "Foo Bar", "com.example.foo"};
    for (const auto& [spotlight, expected] :
         {std::pair{"com.example.foo", std::vector<fs::path>{}},
          std::pair{"COM.EXAMPLE.FOO", std::vector<fs::path>{}},
          std::pair{"com.example.renamed", std::vector<fs::path>{copy.url}}}) {
        const AppCatalog::NamesakeIndex index({foo, copy}, {{foo.url, foo.bundleID}, {copy.url, spotlight}});
        EXPECT_EQ(AppCatalog::namesakes(foo, index), expected) << spotlight;
    }
}

TEST(AppRelationsTests, ACopyOnAReadOnlyVolumeIsNoCopy) {
    MacTree tree;
    const fs::path copy = tree.app("Volume", "Foo", "com.example.foo");
    const fs::path mountPoint = tree.folder("Mounted");
    // The first bind mount does not apply MS_RDONLY; a remount does, hence two calls. The unmount
    // below also clears up a first mount whose remount was refused.
    if (::mount((tree / "Volume").c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, mountPoint.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount(mountPoint.c_str());
        GTEST_SKIP() << "this machine refuses a read-only bind mount";
    }
    // Both paths lead to one bundle, so the read-only mount makes the difference. EXPECT rather
    // than ASSERT keeps the final unmount reachable on failure.
    EXPECT_FALSE(AppCatalog::isInstalledElsewhere(mountPoint / "Foo.app"));
    EXPECT_TRUE(AppCatalog::isInstalledElsewhere(copy));
    ::umount(mountPoint.c_str());
}

} // namespace
} // namespace kestrane

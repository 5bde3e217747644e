/*
 * Builds Dock preference lists as property-list text and checks how DockTiles reads tile paths
 * from them, looks an app up and writes a list back without given apps. The helpers turn tile
 * fragments into bytes, or into the binary form, while the fixture makes real bundles and a folder
 * for the tiles to name. Unreadable data and a list without tiles are kept apart: the first gives
 * an empty optional, the second an empty list or a plain false. Rewritten bytes are parsed again,
 * so the tests look at the result and not just at the removal count.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/DockTiles.h"
#include "tests/fixtures/DockPlist.h"
#include "tests/fixtures/MacTree.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using kestrane::testing::MacTree;
using Data = DockTiles::Data;

std::string fileTile(const std::string& urlString, const std::string& type = "file-tile") {
    return testing::dockFileTile(urlString, type);
}

std::string spacerTile() {
    return "<dict><key>tile-type</key><string>spacer-tile</string><key>tile-data</key><dict/></dict>";
}

std::string dockPlist(const std::vector<std::string>& apps, const std::vector<std::string>& others) {
    return testing::dockPlist(apps, others);
}

Data bytes(const std::string& text) {
    return Data(text.begin(), text.end());
}

// Parses the XML with libplist and serialises the same tree as binary. The input has to be a list
// that parses, since the parse result is not looked at here.
Data toBinary(const Data& xml) {
    plist_t root = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(xml.data()), static_cast<std::uint32_t>(xml.size()), &root);
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    // The bytes are copied out before plist_to_bin_free gives the buffer back to libplist.
    Data binary(out, out + length);
    plist_to_bin_free(out);
    plist_free(root);
    return binary;
}

bool isBinary(const Data& data) {
    return plist_is_binary(reinterpret_cast<const char*>(data.data()),
                           static_cast<std::uint32_t>(data.size())) != 0;
}

std::string fileURL(const fs::path& path) {
    return testing::dockFileURL(path);
}

class DockTilesTest : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // paths below are made by calling into the tree.
    MacTree tree;
    fs::path mail = tree.app("Applications", "Mail Client", "org.example.mail");
    fs::path editor = tree.app("Applications", "Editor", "org.example.editor");
    fs::path downloads = tree.folder("home/Downloads");
};

TEST_F(DockTilesTest, UnreadableDataYieldsNothing) {
    // Three ways to be unreadable: no bytes, text that is no property list, and a well-formed list
    // whose root is an array where a dictionary is needed.
    for (const auto& data : {Data{}, bytes("not a property list"),
                             bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string>"
                                   "</array></plist>")}) {
        EXPECT_FALSE(DockTiles::paths(data));
        EXPECT_FALSE(DockTiles::removing({mail}, data));
        EXPECT_FALSE(DockTiles::contains(mail, data));
    }
    EXPECT_FALSE(DockTiles::contains(mail, std::nullopt)) << "absent data is unknown, not false";
}

TEST_F(DockTilesTest, DictionaryWithoutTileListsHasNoTilesAndStaysUnchanged) {
    const Data data = bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>tilesize</key>"
                            "<integer>48</integer></dict></plist>");
    ASSERT_TRUE(DockTiles::paths(data));
    EXPECT_TRUE(DockTiles::paths(data)->empty());
    const auto removal = DockTiles::removing({mail}, data);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->removed, 0u);
    // With nothing to remove, the input bytes come back as they were. This compact text lacks the
    // document type and indentation libplist writes, so even a harmless parse and rewrite would
    // show as a difference.
    EXPECT_EQ(removal->preferences, data);
    // The comparison demands a value. An empty optional, which is the answer for unreadable data,
    // does not equal false.
    EXPECT_EQ(DockTiles::contains(mail, data), false);
}

TEST_F(DockTilesTest, PathsAreCanonicalForUrlStringsAndPlainPaths) {
    const fs::path link = tree.symlink("Linked", tree / "Applications");
    const std::string escaped = "file://" + (tree / "Applications/Mail%20Client.app/").string();
    // Five tiles give four paths: an escaped URL with a trailing slash, a plain path, a localhost
    // URL that goes through the symlink, and the folder from the second list. The spacer has no
    // path and leaves no gap.
    const Data data = bytes(dockPlist({fileTile(escaped), fileTile(editor.string()), spacerTile(),
                                       fileTile("file://localhost" + (link / "Editor.app").string())},
                                      {fileTile(fileURL(downloads))}));
    const auto paths = DockTiles::paths(data);
    ASSERT_TRUE(paths);
    // The editor stands here twice because two tiles lead to it. Paths are listed per tile, apps
    // before others, and duplicates are not merged.
    const std::vector<std::string> expected = {CanonicalPath::of(mail), CanonicalPath::of(editor),
                                               CanonicalPath::of(editor), CanonicalPath::of(downloads)};
    EXPECT_EQ(*paths, expected);
    // The question goes through the symlink while the tile does not, so the path asked about must
    // be made canonical as well as the tile's.
    EXPECT_EQ(DockTiles::contains(tree / "Linked/Mail Client.app", data), true);
    // No such bundle exists on disk, yet the list was readable, so the answer is a definite false.
    EXPECT_EQ(DockTiles::contains(tree / "Applications/Other.app", data), false);
}

TEST_F(DockTilesTest, TilesOfAnotherShapeAreNeverListedNorRemoved) {
    const std::string url = fileURL(mail);
    // Several of these would lead to the mail app if read leniently, for instance by overlooking
    // the tile type or the host, and removal of that app would then take the user's tile along.
    const std::vector<std::string> odd = {
        fileTile(url, "directory-tile"),
        "<dict><key>tile-type</key><string>file-tile</string><key>tile-data</key><string>x</string></dict>",
        "<dict><key>tile-type</key><string>file-tile</string><key>tile-data</key><dict><key>file-data</key>"
        "<dict><key>_CFURLString</key><integer>4</integer></dict></dict></dict>",
        "<string>" + url + "</string>",
        fileTile("file://server.example" + mail.string()), // a file URL of another host
        fileTile("Applications/Mail Client.app"),          // a relative path
        fileTile("file://" + mail.string() + "%ZZ"),       // a broken escape
        fileTile("file://" + mail.string() + "%FF"),       // bytes that are not UTF-8
    };
    const Data data = bytes(dockPlist(odd, {}));
    ASSERT_TRUE(DockTiles::paths(data));
    EXPECT_TRUE(DockTiles::paths(data)->empty());
    const auto removal = DockTiles::removing({mail}, data);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->removed, 0u);
    EXPECT_EQ(removal->preferences, data);
}

TEST_F(DockTilesTest, RemovingDropsEveryTileOfTheAppsAndKeepsTheOrderOfTheRest) {
    // The mail app is in both lists, once as a file URL and once as a plain path. The removal
    // below names it in a third spelling, with a "./" in the middle, and must still match both.
    const Data data = bytes(dockPlist({fileTile(fileURL(editor)), fileTile(fileURL(mail)), spacerTile()},
                                      {fileTile(fileURL(downloads)), fileTile(mail.string())}));
    const auto removal = DockTiles::removing({tree / "Applications/./Mail Client.app"}, data);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->removed, 2u);
    EXPECT_FALSE(isBinary(removal->preferences)) << "an XML list stays XML";
    const auto paths = DockTiles::paths(removal->preferences);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (std::vector<std::string>{CanonicalPath::of(editor), CanonicalPath::of(downloads)}));

    // The spacer and the preference outside the tile lists survive the rewrite.
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(removal->preferences.data()),
                      static_cast<std::uint32_t>(removal->preferences.size()), &root);
    ASSERT_NE(root, nullptr);
    // The two left are the editor and the spacer. DockTiles::paths cannot show the spacer, hence
    // the look at the raw array.
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(root, "persistent-apps")), 2u);
    EXPECT_NE(plist_dict_get_item(root, "autohide"), nullptr);
    plist_free(root);
}

TEST_F(DockTilesTest, BinaryListIsWrittenBackAsBinary) {
    const Data data = toBinary(bytes(dockPlist({fileTile(fileURL(mail)), fileTile(fileURL(editor))}, {})));
    ASSERT_TRUE(isBinary(data));
    // The downloads folder has no tile here, so three requested paths remove two tiles: the count
    // is of tiles dropped, not of paths given.
    const auto removal = DockTiles::removing({mail, editor, downloads}, data);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->removed, 2u);
    EXPECT_TRUE(isBinary(removal->preferences));
    ASSERT_TRUE(DockTiles::paths(removal->preferences));
    EXPECT_TRUE(DockTiles::paths(removal->preferences)->empty());
}

TEST_F(DockTilesTest, NetworkPathsAreAnsweredLexicallyWithoutResolving) {
    const Data data = bytes(dockPlist({fileTile("file:///Network/Servers/share/./Apps/Tool.app/")}, {}));
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()),
                      &root);
    ASSERT_NE(root, nullptr);
    int resolved = 0;
    // The node is borrowed from root, so the path is worked out before plist_free. The callback
    // stands in for the resolver and counts its calls; for this path under /Network it must not
    // run, and the "./" and the trailing slash go by text alone.
    const auto path = DockTiles::path(plist_array_get_item(plist_dict_get_item(root, "persistent-apps"), 0),
                                      [&](const fs::path& p) {
                                          ++resolved;
                                          return p.string();
                                      });
    plist_free(root);
    EXPECT_EQ(path, "/Network/Servers/share/Apps/Tool.app");
    EXPECT_EQ(resolved, 0);
}

TEST(DockTilesCommands, ImportAndRestartCommands) {
    const auto commands = DockTiles::importCommands("/tmp/prefs.plist");
    // The order matters: the preferences are imported first, so that the Dock reads them when it
    // starts again.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"/usr/bin/defaults", "import", "com.apple.dock",
                                                     "/tmp/prefs.plist"}));
    EXPECT_EQ(commands[1], (std::vector<std::string>{"/usr/bin/killall", "Dock"}));
    // This text is for display: it has placeholders for the temporary file, where importCommands
    // takes a real path.
    EXPECT_EQ(DockTiles::shownCommand(), "/usr/bin/defaults import com.apple.dock "
                                         "$TMPDIR/com.apple.dock.tmp.<UUID>.plist\n/usr/bin/killall Dock");
    EXPECT_EQ(DockTiles::tileKeys(), (std::vector<std::string>{"persistent-apps", "persistent-others"}));
}

} // namespace
} // namespace kestrane

/*
 * Checks which settings and cache folders of replaced JetBrains versions are offered for removal.
 * The finder compares versions product by product, keeps old settings whose scratches or keys the
 * newest version does not hold itself, and spares versions that an installed or running app still
 * uses. A shared fixture lays out folders for several products, and each test asks a finder built
 * fresh from that home. Folders, links and app bundles are real files in a temporary tree, while
 * the running processes are given as plain paths.
 */
#include "engine/foundation/CanonicalPath.h"
#include "engine/junk/JetBrainsVersionsFinder.h"
#include "tests/fixtures/MacTree.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::MacTree;
using Finder = JetBrainsVersionsFinder;

// Both prefixes end in a slash, so a folder name can be appended directly.
const std::string jetBrainsSettings = "Library/Application Support/JetBrains/";
const std::string jetBrainsCaches = "Library/Caches/JetBrains/";

struct JetBrainsHome {
    MacTree tree;
    // Canonical because results are compared with paths below this one as text. If the temporary
    // folder were reached through a link, the same folder would have two spellings.
    fs::path home = fs::path(CanonicalPath::of(tree.root()));

    JetBrainsHome() {
        for (const char* version : {"2023.2", "2024.1"}) {
            tree.sizedFile(jetBrainsSettings + "WebStorm" + version + "/options/other.xml", 4096);
            // The scratch and the key are the same in both versions, so the old settings hold
            // nothing of the user's own that the newest lacks.
            tree.file(jetBrainsSettings + "WebStorm" + version + "/scratches/a.js", "same");
            tree.file(jetBrainsSettings + "WebStorm" + version + "/webstorm.key", "key");
            tree.sizedFile(jetBrainsCaches + "WebStorm" + version + "/index.bin", 8192);
        }
        tree.sizedFile(jetBrainsSettings + "PyCharm2023.3/options/x.xml", 4096);
        // PyCharm has caches in two versions but settings in one, so the two kinds of folder have
        // to be judged apart.
        tree.sizedFile(jetBrainsCaches + "PyCharm2023.3/index.bin", 4096);
        tree.sizedFile(jetBrainsCaches + "PyCharm2024.1/index.bin", 4096);
        // The sole version of its product, so nothing has replaced it.
        tree.sizedFile(jetBrainsCaches + "IdeaIC2023.2/index.bin", 4096);
        // Read as numbers, 2023.10 is newer than 2023.9; compared as text it would come first and
        // the wrong folder would be offered.
        tree.sizedFile(jetBrainsCaches + "IntelliJIdea2023.9/index.bin", 4096);
        tree.sizedFile(jetBrainsCaches + "IntelliJIdea2023.10/index.bin", 4096);
        // A name with three version parts is left alone, although 2024.1 would be newer.
        tree.sizedFile(jetBrainsCaches + "WebStorm2023.2.1/index.bin", 4096);
    }

    // The set holds versions to keep whatever the product, and the last value is the reason to
    // block, here none.
    Finder finder(std::set<std::string> kept = {}) const { return {home, std::move(kept), std::nullopt}; }
};

TEST(JetBrainsVersionsFinderTests, OffersReplacedFoldersAndGuardsOwnWork) {
    JetBrainsHome fixture;
    // Settings and caches of the replaced WebStorm, the PyCharm caches but not its settings (no
    // newest settings folder to compare with), and IntelliJ 2023.9 next to 2023.10.
    const auto offered = [&] {
        // A set of paths relative to the home, so the order in which the finder returns them does
        // not matter.
        std::set<std::string> urls;
        for (const auto& folder : fixture.finder().replaced())
            urls.insert(folder.url.lexically_relative(fixture.home).string());
        return urls;
    };
    EXPECT_EQ(offered(), (std::set<std::string>{
                             jetBrainsSettings + "WebStorm2023.2", jetBrainsCaches + "WebStorm2023.2",
                             jetBrainsCaches + "PyCharm2023.3", jetBrainsCaches + "IntelliJIdea2023.9"}));

    // A changed scratch keeps the old settings, not its caches.
    fixture.tree.file(jetBrainsSettings + "WebStorm2023.2/scratches/a.js", "changed");
    EXPECT_EQ(offered(),
              (std::set<std::string>{jetBrainsCaches + "WebStorm2023.2", jetBrainsCaches + "PyCharm2023.3",
                                     jetBrainsCaches + "IntelliJIdea2023.9"}));

    // An installed 2023.2 keeps every product's 2023.2 folders.
    const auto kept = fixture.finder({"2023.2"}).offeredNow();
    // The same path is offered in the checks above, where no version is kept, so the answer here
    // comes from the kept 2023.2.
    EXPECT_FALSE(kept(fixture.home / (jetBrainsCaches + "WebStorm2023.2")));
    EXPECT_TRUE(kept(fixture.home / (jetBrainsCaches + "PyCharm2023.3")));
}

// The newest version reaching the old one's own work through a link holds no copy of it: removing
// the old settings would take the only one.
TEST(JetBrainsVersionsFinderTests, OwnWorkReachedThroughALinkIsNoCopy) {
    const std::string old = jetBrainsSettings + "WebStorm2023.2";
    const std::string newest = jetBrainsSettings + "WebStorm2024.1";
    const std::vector<std::pair<std::string, std::string>> links{
        {newest + "/scratches/a.js", old + "/scratches/a.js"},
        {newest + "/scratches", old + "/scratches"},
        {newest + "/webstorm.key", old + "/webstorm.key"},
    };
    for (const auto& [link, target] : links) {
        // A fresh home for each link, because the step below deletes part of the newest version.
        JetBrainsHome fixture;
        // The newest version's own copy has to go before a link can take its path. What remains
        // there leads back into the old folder.
        fs::remove_all(fixture.home / link);
        fixture.tree.symlink(link, fixture.home / target);
        // Looks at the old settings alone; the old caches hold no work of the user's and may still
        // be offered.
        for (const auto& folder : fixture.finder().replaced())
            EXPECT_NE(folder.url, fixture.home / old) << link;
    }
}

TEST(JetBrainsVersionsFinderTests, VersionsOfAppsAndRunningBlockers) {
    MacTree tree;
    tree.app("Applications", "WebStorm", "com.jetbrains.WebStorm", "2023.2.5");
    tree.app("Applications/Tools", "Android Studio", "com.google.android.studio", "2023.1.1");
    tree.app("Applications", "Other", "com.example.other", "2023.3.1");
    std::set<std::string> versions;
    // The depth of 2 reaches the app in the Tools subfolder. Versions are cut to two parts,
    // 2023.2.5 to 2023.2, and the app with the foreign identifier adds nothing although its
    // 2023.3.1 looks alike.
    for (const fs::path& bundle : Finder::appBundles(tree / "Applications", 2))
        if (const auto info = Finder::infoOfApp(bundle))
            if (auto version = Finder::version(info->root())) versions.insert(*version);
    EXPECT_EQ(versions, (std::set<std::string>{"2023.2", "2023.1"}));

    // With no process list, any version might be running, so the answer is a blocker and not an
    // empty set.
    const auto unknown = Finder::runningVersions(std::nullopt, {}, Finder::infoOfApp);
    EXPECT_EQ(unknown.second, (Finder::Blocker{Finder::Blocker::Kind::processesUnknown, {}}));
    // The first path lies in a bundle of the tree, so its version can be read. The other two
    // bundles do not exist: RustRover blocks because its name is among the given product names,
    // while Plain is unknown and ignored.
    const std::vector<std::string> running{
        (tree / "Applications/WebStorm.app/Contents/MacOS/webstorm").string(),
        "/opt/Toolbox/apps/RustRover.app/Contents/MacOS/rustrover", "/opt/Plain.app/Contents/MacOS/plain"};
    const auto blocked = Finder::runningVersions(running, {"RustRover"}, Finder::infoOfApp);
    EXPECT_EQ(blocked.first, std::set<std::string>{"2023.2"});
    EXPECT_EQ(blocked.second, (Finder::Blocker{Finder::Blocker::Kind::app, "RustRover"}));

    JetBrainsHome fixture;
    // The blocker empties the scan and also the later check on a single folder, although the same
    // fixture offers the PyCharm 2023.3 caches when nothing blocks.
    const Finder finder{fixture.home, {}, blocked.second};
    EXPECT_TRUE(finder.scan().items.empty());
    EXPECT_EQ(
        finder.scan().blockedReason(),
        "\"RustRover\" läuft und könnte eine JetBrains-IDE sein, ihre Version ließ sich nicht lesen. Beende "
        "die App und scanne erneut.");
    EXPECT_FALSE(finder.offeredNow()(fixture.home / (jetBrainsCaches + "PyCharm2023.3")));
}

} // namespace
} // namespace kestrane

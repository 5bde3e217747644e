/*
 * Covers finding brew, preparing its environment, combining its JSON reports and building its
 * commands. The environment tests work on real files in a private folder, because what counts
 * there is who owns a file, who may write to it and whether it was replaced; those that chown to
 * another user need root. For casks, one document lists what is outdated and a second, optional
 * one ties casks to app files; both end in one table that is searched by app name.
 */
#include "engine/homebrew/Homebrew.h"
#include "platform/Error.h"
#include "tests/fixtures/MacTree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrane {
namespace {

using testing::MacTree;

// Reads through the stream buffer, so spaces and the final newline survive for the comparison. It
// follows links, and a file that cannot be opened reads as empty.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat, so a link gives its own number rather than its target's, and a failed call gives 0.
// Equal numbers before and after a call mean the file was left in place; a different one means
// another file took its place.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    return info.st_ino;
}

TEST(Homebrew, TokenRule) {
    // A token starts with a lower-case letter or a digit; hyphen, underscore, dot and @ are
    // accepted later in it but not first. The token ends up as an argument of brew, where a
    // leading hyphen would read as an option.
    const std::pair<const char*, bool> cases[] = {
        {"firefox", true},  {"1password", true}, {"visual-studio-code", true},
        {"foo@beta", true}, {"c++tools", true},  {"a.b_c", true},
        {"", false},        {"-x", false},       {".x", false},
        {"_x", false},      {"@x", false},       {"Firefox", false},
        {"my app", false},  {"a/b", false},      {"caf\xc3\xa9", false},
        {"x;rm", false},
    };
    for (const auto& [token, valid] : cases)
        EXPECT_EQ(Homebrew::isValidToken(token), valid) << token;
}

TEST(Homebrew, LocatesTheFirstExecutableCandidateBelowTheSystemRoot) {
    MacTree root;
    EXPECT_EQ(Homebrew::locate(root.root()), std::nullopt);
    const fs::path linuxbrew = root.file("home/linuxbrew/.linuxbrew/bin/brew", "#!/bin/sh\n");
    fs::permissions(linuxbrew, fs::perms::owner_all);
    EXPECT_EQ(Homebrew::locate(root.root()), linuxbrew);
    const fs::path local = root.file("usr/local/bin/brew", "#!/bin/sh\n");
    fs::permissions(local, fs::perms::owner_all);
    // Has no execute bit yet, so it is passed over although /opt/homebrew comes first in the
    // search order. The permission change below is all it takes to win.
    root.file("opt/homebrew/bin/brew", "not executable");
    EXPECT_EQ(Homebrew::locate(root.root()), local);
    fs::permissions(root / "opt/homebrew/bin/brew", fs::perms::owner_all);
    EXPECT_EQ(Homebrew::locate(root.root()), root / "opt/homebrew/bin/brew");
}

TEST(Homebrew, CurlConfigurationIsExactlyThreeLines) {
    // The first argument becomes speed-time, the second connect-timeout: curl gives up after 120
    // seconds below one byte per second, or when no connection stands after 30 seconds.
    EXPECT_EQ(Homebrew::curlConfig(120, 30), "speed-limit = 1\nspeed-time = 120\nconnect-timeout = 30\n");
}

class HomebrewEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace); }

    // Members are initialised in the order they are declared, and folder_ and file_ each build on
    // the one above, so this order must stay.
    MacTree tree_;
    fs::path folder_ = tree_.folder("private");
    fs::path file_ = folder_ / Homebrew::curlConfigName;
    std::string config_ = Homebrew::curlConfig(120, 30);
};

TEST_F(HomebrewEnvironmentTest, WritesTheFileOnceForEqualText) {
    // Given only a folder, the call chooses the file name and text itself; the text must come out
    // equal to curlConfig(120, 30).
    const Homebrew::Environment environment = Homebrew::environment(folder_);
    Homebrew::Environment expected = Homebrew::quietEnvironment();
    expected["HOMEBREW_CURLRC"] = file_.string();
    EXPECT_EQ(environment, expected);
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(contentOf(file_), config_);

    const ino_t first = inodeOf(file_);
    EXPECT_EQ(Homebrew::environment(file_, config_), expected);
    EXPECT_EQ(inodeOf(file_), first);
    // The environment carries only the path, so it stays equal while the other text puts a new
    // file in place of the old one.
    EXPECT_EQ(Homebrew::environment(file_, "speed-limit = 2\n"), expected);
    EXPECT_NE(inodeOf(file_), first);
    EXPECT_EQ(contentOf(file_), "speed-limit = 2\n");
    // Private to this user, and nothing left beside it.
    struct stat info {};
    ASSERT_EQ(::lstat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(HomebrewEnvironmentTest, NeverFollowsALinkPlantedAtTheFile) {
    const fs::path target = folder_.parent_path() / "elsewhere";
    // The target already holds the wanted text, so a check that read through the link would find
    // nothing to do and leave the link standing.
    std::ofstream(target) << config_;
    fs::create_symlink(target, file_);
    EXPECT_TRUE(Homebrew::environment(file_, config_).contains("HOMEBREW_CURLRC"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file_)));
    EXPECT_EQ(contentOf(file_), config_);
    EXPECT_EQ(contentOf(target), config_);
    // The link's target was not written through: it is still the file made above.
    fs::remove(file_);
    fs::create_symlink(target, file_);
    // With different text, writing through the link would show up as a change in the target.
    Homebrew::environment(file_, "other\n");
    EXPECT_EQ(contentOf(target), config_);
}

TEST_F(HomebrewEnvironmentTest, AFolderThatIsNotOursGivesTheQuietSettingsAlone) {
    fs::permissions(folder_, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(Homebrew::environment(file_, config_), Homebrew::quietEnvironment());
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(Homebrew::environment(folder_ / "missing" / Homebrew::curlConfigName, config_),
              Homebrew::quietEnvironment());
    EXPECT_EQ(Homebrew::environment(std::optional<fs::path>()), Homebrew::quietEnvironment());
}

TEST_F(HomebrewEnvironmentTest, AFolderOfAnotherUserGivesTheQuietSettingsAloneAsRoot) {
    // SetUp left the mode at owner only, so the owner is the one thing wrong here.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Homebrew::environment(file_, config_), Homebrew::quietEnvironment());
    EXPECT_FALSE(fs::exists(file_));
}

// A file already in place with the very text wanted is named only from a folder of ours that no
// one else may write to, reached without a link; a file there that is not ours, or that others may
// write, is replaced before it is named.
TEST_F(HomebrewEnvironmentTest, APlantedFileIsNamedOnlyFromAPrivateFolderAndOnlyWhenOurs) {
    const fs::path linked = folder_.parent_path() / "linked";
    fs::create_symlink(folder_, linked);
    // The settings path is what environment() is given. isNamed says whether HOMEBREW_CURLRC is to
    // point at it, isReplaced whether the planted file must give way to a new one.
    struct Case {
        const char* what;
        fs::perms folderMode;
        uid_t folderOwner;
        fs::perms fileMode;
        uid_t fileOwner;
        fs::path settings;
        bool isNamed;
        bool isReplaced;
    };
    const uid_t us = ::geteuid();
    const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
    // The first row is the accepted state, and each later row changes one thing about it. A bad
    // folder leaves the file untouched and unnamed; a bad file in a good folder is replaced and
    // then named.
    const Case cases[] = {
        {"our private folder", fs::perms::owner_all, us, privateFile, us, file_, true, false},
        {"folder open to all", fs::perms::all, us, privateFile, us, file_, false, false},
        {"folder open to the group", fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec,
         us, privateFile, us, file_, false, false},
        {"folder of another user", fs::perms::owner_all, 65534, privateFile, us, file_, false, false},
        {"folder reached by a link", fs::perms::owner_all, us, privateFile, us,
         linked / Homebrew::curlConfigName, false, false},
        {"file of another user", fs::perms::owner_all, us, privateFile, 65534, file_, true, true},
        {"file others may write", fs::perms::owner_all, us, fs::perms::all, us, file_, true, true},
    };
    for (const Case& c : cases) {
        fs::remove(file_);
        std::ofstream(file_) << config_;
        fs::permissions(file_, c.fileMode, fs::perm_options::replace);
        ASSERT_EQ(::chown(file_.c_str(), c.fileOwner, static_cast<gid_t>(-1)), 0) << c.what;
        ASSERT_EQ(::chown(folder_.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0) << c.what;
        fs::permissions(folder_, c.folderMode, fs::perm_options::replace);
        // Taken once owners and modes are set, just before the call. The text is the same either
        // way, so only the inode can show a replacement.
        const ino_t planted = inodeOf(file_);
        const Homebrew::Environment environment = Homebrew::environment(c.settings, config_);
        if (c.isNamed) {
            Homebrew::Environment expected = Homebrew::quietEnvironment();
            expected["HOMEBREW_CURLRC"] = c.settings.string();
            EXPECT_EQ(environment, expected) << c.what;
        } else {
            EXPECT_EQ(environment, Homebrew::quietEnvironment()) << c.what;
        }
        EXPECT_EQ(inodeOf(file_) != planted, c.isReplaced) << c.what;
        EXPECT_EQ(contentOf(file_), config_) << c.what;
        // Gives the folder back, so that the next row again starts from a private folder of ours.
        ASSERT_EQ(::chown(folder_.c_str(), us, static_cast<gid_t>(-1)), 0);
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Of the two installed Firefox versions the last, 120.0, is the one taken. An empty list means no
// installed version is known from here.
const char* const outdatedDocument = R"({"formulae": [], "casks": [
  {"name": "firefox", "installed_versions": ["119.0", "120.0"], "current_version": "121.0"},
  {"name": "only-outdated", "installed_versions": [], "current_version": "2.0"},
  {"name": "noapp", "installed_versions": ["1"], "current_version": "2"},
  {"name": "emptyinst", "installed_versions": [], "current_version": "5"}]})";

// The entries vary how an app file is given: by plain name, with a target that replaces it, by
// full path, or not at all. Members of the wrong type, such as the 7, the "x" and the numeric
// version, are passed over without giving up the entry around them; an entry without a token is
// dropped.
const char* const infoDocument = R"({"casks": [
  {"token": "firefox", "installed": "120.0", "version": "121.0", "artifacts": [{"app": ["Firefox.app"]}, {"zap": []}]},
  {"token": "visual-studio-code", "installed": "1.85", "version": "1.85",
   "artifacts": [{"app": ["Visual Studio Code.app"]}]},
  {"token": "targeted", "installed": "3", "version": 3,
   "artifacts": ["x", {"app": ["Sub/Original.app"], "target": "~/Applications/Renamed.app"}]},
  {"token": "noapp", "artifacts": [{"binary": ["noapp"]}]},
  {"token": "emptyinst", "installed": "4", "artifacts": [{"app": ["Empty.app", 7]}]},
  {"token": "dupe-a", "artifacts": [{"app": ["Same.app"]}]},
  {"token": "dupe-b", "artifacts": [{"app": ["/Applications/SAME.app"]}]},
  {"no": "token", "artifacts": [{"app": ["Stray.app"]}]},
  "not an object"]})";

TEST(Homebrew, CaskTableFromTheTwoQueries) {
    const Homebrew::CaskTable table = Homebrew::casksByAppName(outdatedDocument, infoDocument);
    // Keys are lower-case file names, so Same.app and SAME.app meet in one key, where the later
    // dupe-b wins. A cask without a known app file is keyed by "token:" and its token, as noapp
    // is. The emptyinst row takes installed version 4 from the second document and current version
    // 5 from the first.
    const Homebrew::CaskTable expected{
        {"firefox.app", {"firefox", "120.0", "121.0", true}},
        {"visual studio code.app", {"visual-studio-code", "1.85", "1.85", false}},
        {"renamed.app", {"targeted", "3", std::nullopt, false}},
        {"empty.app", {"emptyinst", "4", "5", true}},
        {"same.app", {"dupe-b", std::nullopt, std::nullopt, false}},
        {"token:only-outdated", {"only-outdated", std::nullopt, "2.0", true}},
        {"token:noapp", {"noapp", "1", "2", true}},
    };
    EXPECT_EQ(table, expected);

    // Without a usable second document no app file is known: the four outdated casks are keyed by
    // token, and visual-studio-code, which is not outdated, is absent.
    const Homebrew::CaskTable byName{
        {"token:firefox", {"firefox", "120.0", "121.0", true}},
        {"token:only-outdated", {"only-outdated", std::nullopt, "2.0", true}},
        {"token:noapp", {"noapp", "1", "2", true}},
        {"token:emptyinst", {"emptyinst", std::nullopt, "5", true}},
    };
    EXPECT_EQ(Homebrew::casksByAppName(outdatedDocument, std::nullopt), byName);
    EXPECT_EQ(Homebrew::casksByAppName(outdatedDocument, std::string_view("<html>")), byName);
    EXPECT_EQ(Homebrew::casksByAppName(outdatedDocument, std::string_view(R"({"casks": 1})")), byName);
}

TEST(Homebrew, AnOutdatedDocumentWithAMissingOrMistypedKeyIsUnreadable) {
    // A single bad entry fails the whole outdated document, whereas an unreadable info document
    // only costs the details it would have added.
    for (const char* document :
         {R"({"casks": [{"name": "a", "installed_versions": ["1"]}]})",
          R"({"casks": [{"name": "a", "installed_versions": "1", "current_version": "2"}]})",
          R"({"casks": [{"name": 1, "installed_versions": [], "current_version": "2"}]})",
          R"({"formulae": []})", R"([])", "not json"})
        EXPECT_THROW(Homebrew::casksByAppName(document, infoDocument), Error) << document;
}

TEST(Homebrew, FindsAnAppsCaskByFileNameElseByTokenOfItsName) {
    const Homebrew::CaskTable table = Homebrew::casksByAppName(outdatedDocument, std::nullopt);
    const auto caskOf = [&](const char* path) {
        const auto found = Homebrew::cask(InstalledApp{path, "", "id"}, table);
        return found ? found->token : std::string("none");
    };
    // This table has token keys only. The app's name is put in lower case with a hyphen for the
    // space, which gives only-outdated.
    EXPECT_EQ(caskOf("/Applications/Only Outdated.app"), "only-outdated");
    EXPECT_EQ(caskOf("/Applications/Firefox.app"), "firefox");
    EXPECT_EQ(caskOf("/Applications/Other.app"), "none");
    const Homebrew::CaskTable full = Homebrew::casksByAppName(outdatedDocument, infoDocument);
    const auto found = Homebrew::cask(InstalledApp{"/Applications/VISUAL STUDIO CODE.app", "", "id"}, full);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->token, "visual-studio-code");
}

TEST(Homebrew, UpgradeAndUninstallCommands) {
    const fs::path brew = "/opt/homebrew/bin/brew";
    const auto upgrade = Homebrew::upgradeCommand("visual-studio-code", brew);
    ASSERT_TRUE(upgrade);
    EXPECT_EQ(upgrade->id, "brewUpgrade-visual-studio-code");
    EXPECT_EQ(upgrade->title, "Mit Homebrew aktualisieren");
    EXPECT_EQ(upgrade->commandLine(), "/opt/homebrew/bin/brew upgrade --cask visual-studio-code");
    EXPECT_FALSE(upgrade->isPermanent);
    EXPECT_FALSE(upgrade->previewArguments);
    const auto uninstall = Homebrew::uninstallCommand("foo@beta", brew);
    ASSERT_TRUE(uninstall);
    EXPECT_EQ(uninstall->id, "brewUninstall-foo@beta");
    EXPECT_EQ(uninstall->commandLine(), "/opt/homebrew/bin/brew uninstall --cask --force foo@beta");
    // An invalid token yields no command at all, so callers must test the optional before using
    // it.
    EXPECT_FALSE(Homebrew::upgradeCommand("Firefox", brew));
    EXPECT_FALSE(Homebrew::uninstallCommand("a b", brew));
}

TEST(Homebrew, ListsAtMostFiveNames) {
    EXPECT_EQ(Homebrew::listed({}), "");
    EXPECT_EQ(Homebrew::listed({"a", "b"}), "a, b");
    EXPECT_EQ(Homebrew::listed({"1", "2", "3", "4", "5", "6", "7"}), "1, 2, 3, 4, 5 und 2 weitere");
    // U+202E turns the direction of the text after it. The name is wrapped in an isolate, U+2068
    // to U+2069, so the effect ends with it; the plain c is left as it is.
    EXPECT_EQ(Homebrew::listed({"\u202Eb", "c"}), "\u2068\u202Eb\u2069, c");
}

} // namespace
} // namespace kestrane

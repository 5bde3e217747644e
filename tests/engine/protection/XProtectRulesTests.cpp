/*
 * Checks how the newest XProtect bundle is chosen, how its rule files are read and how YARA
 * compiles them. The fixture builds bundles at two places below a temporary tree. newest() and
 * newestVersion() only choose; load() also reads the files, checks who owns them or may change
 * them, and throws a ReadError with an errno value. The sources it returns are handed to
 * YaraRules, which reports faulty rules with a YaraCompileError, so bad syntax shows up only
 * there.
 */
#include "engine/protection/XProtectRules.h"
#include "engine/protection/YaraRules.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Valid on its own, so a failure in a test comes from what that test changed.
constexpr const char* oneRule =
    "rule Sample { meta: description = \"Beispiel\" strings: $a = \"evil\" condition: $a }";

class XProtect : public ::testing::Test {
protected:
    // The fixture's files belong to whoever runs the tests; the live rules only to root.
    const std::set<std::uint32_t> owners{0, static_cast<std::uint32_t>(::geteuid())};
    testing::MacTree tree;
    // The order matters: with equal versions the first place wins.
    fs::path first = tree / "private/var/protected/xprotect/XProtect.bundle";
    fs::path second = tree / "Library/Apple/System/Library/CoreServices/XProtect.bundle";

    // Without a version no Info.plist is written, but one left by an earlier call stays. Calling
    // it again for the same place overwrites the files, which is how the tests raise a version.
    fs::path bundle(const fs::path& at, std::optional<std::string> version,
                    const std::string& rules = oneRule) {
        // The tree's methods take paths relative to its root.
        const fs::path rel = fs::relative(at, tree.root());
        if (version) tree.plist(rel / "Contents/Info.plist", {{"CFBundleShortVersionString", *version}});
        tree.file(rel / "Contents/Resources/XProtect.yara", rules);
        return at;
    }
};

TEST_F(XProtect, ChoosesTheNewestUsableBundle) {
    EXPECT_EQ(XProtectRules::newest({first, second}), std::nullopt);
    bundle(second, "5290");
    EXPECT_EQ(XProtectRules::newest({first, second}), second) << "only the second place holds one";
    bundle(first, "5289");
    EXPECT_EQ(XProtectRules::newest({first, second}), second);
    bundle(first, "5291");
    EXPECT_EQ(XProtectRules::newest({first, second}), first);
    bundle(second, "5291");
    EXPECT_EQ(XProtectRules::newest({first, second}), first) << "equal versions keep the earlier place";
    // A higher version without a readable main rule file is passed over.
    bundle(second, "9999");
    // Removed after the bundle was written, so the high version in Info.plist is still there and
    // only the rules are missing.
    fs::remove(second / "Contents/Resources/XProtect.yara");
    EXPECT_EQ(XProtectRules::newest({first, second}), first);
    EXPECT_EQ(XProtectRules::newest({}), std::nullopt);

    // Versions are compared part by part as numbers. As text, "9" would come after "10" and
    // "2.9.9" after "2.10.1".
    EXPECT_LT(XProtectRules::compareVersions("9", "10"), 0);
    EXPECT_GT(XProtectRules::compareVersions("2.10.1", "2.9.9"), 0);
    EXPECT_EQ(XProtectRules::compareVersions("5291", "5291"), 0);
    EXPECT_LT(XProtectRules::compareVersions("0", "1.0"), 0);
}

TEST_F(XProtect, LoadsTheRuleFilesInOrder) {
    try {
        XProtectRules::load({first, second}, owners);
        FAIL() << "no bundle must throw";
    } catch (const XProtectRules::ReadError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }

    // A bundle without Info.plist can still be used. Its rules load and only the version stays
    // unknown.
    bundle(first, std::nullopt);
    auto loaded = XProtectRules::load({first, second}, owners);
    EXPECT_EQ(loaded.version, std::nullopt);
    ASSERT_EQ(loaded.sources.size(), 1u);
    EXPECT_EQ(loaded.sources[0], (XProtectRules::Source{"XProtect.yara", oneRule}));

    // The script rules are optional and come after the main file, so the main file is always
    // source 0.
    tree.file(fs::relative(first, tree.root()) / "Contents/Resources/XPScripts.yr",
              "rule Script { condition: false }");
    loaded = XProtectRules::load({first}, owners);
    ASSERT_EQ(loaded.sources.size(), 2u);
    EXPECT_EQ(loaded.sources[1].name, "XPScripts.yr");

    // The byte \xff is not valid UTF-8. The whole loading fails, instead of going on with the main
    // rules and silently leaving out the others.
    tree.file(fs::relative(first, tree.root()) / "Contents/Resources/XPScripts.yr", "bad \xff bytes");
    EXPECT_THROW(XProtectRules::load({first}, owners), XProtectRules::ReadError);
}

TEST_F(XProtect, VersionAndSourcesOfTheNewestBundleBelowARoot) {
    const auto places = XProtectRules::bundles(tree.root());
    EXPECT_EQ(places, (std::vector<fs::path>{first, second}));
    EXPECT_EQ(XProtectRules::bundles("/"), XProtectRules::bundles());
    EXPECT_EQ(XProtectRules::newestVersion(places), std::nullopt);
    EXPECT_THROW(XProtectRules::sources(places, owners), XProtectRules::ReadError);

    // The newer bundle is at the second place, so both calls have to go by version and not by
    // order.
    bundle(first, "5290", "rule First { condition: false }");
    bundle(second, "5291", "rule Second { condition: false }");
    EXPECT_EQ(XProtectRules::newestVersion(places), "5291");
    // Only the chosen bundle supplies rules. Those of the older one are not mixed in.
    EXPECT_EQ(XProtectRules::sources(places, owners),
              (std::vector<XProtectRules::Source>{{"XProtect.yara", "rule Second { condition: false }"}}));
    // This machine has no bundle at the live places.
    EXPECT_EQ(XProtectRules::version(), std::nullopt);
}

TEST_F(XProtect, RulesAreReadWithoutTouchingAccessTimesAndNeverFromAFifo) {
    bundle(first, "5291");
    const fs::path rules = first / "Contents/Resources/XProtect.yara";
    // Older than the content, which a plain read would renew even under relatime.
    const timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, rules.c_str(), times, 0), 0);
    EXPECT_EQ(XProtectRules::load({first}, owners).sources.size(), 1u);
    struct stat info {};
    // Reading a file's status does not change its access time, so this check does not disturb what
    // it measures.
    ASSERT_EQ(::stat(rules.c_str(), &info), 0);
    EXPECT_EQ(info.st_atim.tv_sec, 946684800);

    // A FIFO in place of the script rules fails the loading at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((first / "Contents/Resources/XPScripts.yr").c_str(), 0644), 0);
    try {
        XProtectRules::load({first}, owners);
        FAIL() << "a FIFO holds no rules";
    } catch (const XProtectRules::ReadError& error) {
        EXPECT_EQ(error.errorNumber(), EINVAL);
    }
}

TEST_F(XProtect, AFaultyScriptRuleFileGivesExactlyItsLines) {
    bundle(first, "5291");
    // The unknown word stands on the third line of the whole file, not of its rule, and that is
    // the line the message has to name.
    tree.file(fs::relative(first, tree.root()) / "Contents/Resources/XPScripts.yr",
              "rule Fine { condition: true }\nrule Broken {\n condition: nonsense\n}");
    // Loading succeeds, as it only reads the text. The fault appears when the rules are compiled.
    const auto loaded = XProtectRules::load({first}, owners);
    try {
        YaraRules(loaded.sources, loaded.version);
        FAIL() << "must not compile";
    } catch (const YaraCompileError& error) {
        EXPECT_EQ(error.messages(),
                  std::vector<std::string>{"XPScripts.yr: Zeile 3: undefined identifier \"nonsense\""});
        // The library's English stands under a German sentence wherever the text is shown.
        EXPECT_STREQ(error.what(),
                     "Die Schutzregeln ließen sich nicht übersetzen. Die YARA-Bibliothek meldet:\n"
                     "XPScripts.yr: Zeile 3: undefined identifier \"nonsense\"");
    }
}

// Whoever else could change the rules could hide a threat or have the user's files taken for one:
// a rule file or a folder on its way that a stranger owns or others may change is refused.
TEST_F(XProtect, RulesOthersCouldChangeAreRefusedAsRoot) {
    // Giving a file to another user needs root, so without it the cases below could not be set up.
    KESTRANE_REQUIRE_ROOT();
    const passwd& stranger = testing::nobody();
    // lchown changes the entry itself and does not follow a link.
    const auto giveAway = [&](const fs::path& path) {
        ASSERT_EQ(::lchown(path.c_str(), stranger.pw_uid, stranger.pw_gid), 0) << path;
    };
    const fs::path resources = first / "Contents/Resources";
    // Each change is applied to a fresh bundle. Write access for the group is refused as well as
    // for all others, and a folder on the way counts like the file, since whoever may change a
    // folder can swap what lies in it. The link fails with another error, because it is no regular
    // file, whoever owns its target.
    const struct {
        const char* name;
        std::function<void()> change;
        int error; // 0: loads
    } cases[] = {
        {"as the system ships it", [] {}, 0},
        {"rule file of a stranger", [&] { giveAway(resources / "XProtect.yara"); }, EPERM},
        {"rule file others may write", [&] { ::chmod((resources / "XProtect.yara").c_str(), 0646); }, EPERM},
        {"rule file its group may write", [&] { ::chmod((resources / "XProtect.yara").c_str(), 0664); },
         EPERM},
        {"script rules of a stranger",
         [&] {
             tree.file(fs::relative(resources, tree.root()) / "XPScripts.yr", "rule S { condition: false }");
             giveAway(resources / "XPScripts.yr");
         },
         EPERM},
        {"resources folder of a stranger", [&] { giveAway(resources); }, EPERM},
        {"bundle folder open to all", [&] { ::chmod(first.c_str(), 0777); }, EPERM},
        {"rule file a link to the system's",
         [&] {
             tree.file("elsewhere.yara", oneRule);
             fs::remove(resources / "XProtect.yara");
             fs::create_symlink(tree / "elsewhere.yara", resources / "XProtect.yara");
         },
         EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away modes, owners and links left by the case before.
        fs::remove_all(first);
        bundle(first, "5291");
        c.change();
        try {
            // Root is the only owner allowed here. The fixture's files belong to root too, because
            // the test runs as root, so the unchanged bundle loads.
            XProtectRules::load({first}, {0});
            // Reached only if nothing was thrown, so a case that expects an error fails here.
            EXPECT_EQ(c.error, 0);
        } catch (const XProtectRules::ReadError& error) {
            EXPECT_EQ(error.errorNumber(), c.error) << error.what();
            // The message gives only the file's name, without its folders, and it is the same
            // whether the file or a folder above it is at fault.
            if (c.error == EPERM) {
                EXPECT_STREQ(error.what(),
                             (std::string("Die Datei „") + error.file().filename().string() +
                              "“ wird nicht verwendet: Sie oder ein Ordner darüber gehört nicht "
                              "dem System oder kann von anderen geändert werden.")
                                 .c_str());
            }
        }
    }
    // The owners are the caller's to name: a fixture of another user is judged by that user.
    fs::remove_all(first);
    bundle(first, "5291");
    giveAway(resources / "XProtect.yara");
    // The same stranger's file that was refused above loads once its owner is on the list.
    EXPECT_EQ(XProtectRules::load({first}, {0, stranger.pw_uid}).sources.size(), 1u);
}

TEST_F(XProtect, ARuleFileFarLargerThanRulesIsNotRead) {
    // One byte more than allowed. Blanks are enough, since the size is judged before any rule is
    // compiled.
    bundle(first, "5291", std::string(XProtectRules::maximumFileSize + 1, ' '));
    try {
        XProtectRules::load({first}, owners);
        FAIL() << "a file past the bound must not be read";
    } catch (const XProtectRules::ReadError& error) {
        EXPECT_EQ(error.errorNumber(), EFBIG);
        EXPECT_STREQ(error.what(), "Die Datei „XProtect.yara“ ist zu groß für eine Regeldatei.");
    }
    // The other side of the bound: rule and blanks together make exactly the maximum, which still
    // loads in full.
    bundle(first, "5291", oneRule + std::string(XProtectRules::maximumFileSize - std::strlen(oneRule), ' '));
    EXPECT_EQ(XProtectRules::load({first}, owners).sources.at(0).text.size(), XProtectRules::maximumFileSize);
}

TEST(YaraRulesCompile, CompilesOrReportsTheFirstFaultySource) {
    // Rules are counted over all sources, one from each file here. The last argument is the
    // timeout that the object reports back.
    const YaraRules rules({{"XProtect.yara", oneRule}, {"XPScripts.yr", "rule Two { condition: true }"}},
                          "5291", 10);
    EXPECT_EQ(rules.ruleCount(), 2u);
    EXPECT_EQ(rules.version(), "5291");
    EXPECT_EQ(rules.timeout(), 10);

    // A warning (a slow string) is no failure.
    EXPECT_NO_THROW(
        YaraRules({{"w.yara", "rule Slow { strings: $a = { 00 ?? } condition: $a }"}}, std::nullopt));

    try {
        // Two sources are faulty, but compiling stops at the first, so no message may name
        // "later". The good source before it adds no message either.
        YaraRules({{"good.yara", oneRule},
                   {"bad.yara", "rule Broken {\n condition: nonsense\n}"},
                   {"later", "junk"}},
                  std::nullopt);
        FAIL() << "must not compile";
    } catch (const YaraCompileError& error) {
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(error.messages().empty());
        for (const auto& line : error.messages())
            EXPECT_EQ(line.rfind("bad.yara: Zeile 2: ", 0), 0u) << line;
    }
}

} // namespace
} // namespace kestrane

/*
 * Exercises three helpers on throwaway folders: the signature and Intel-code checks, the reading
 * of the Rosetta preference list, and the fingerprint of a file tree. Signature verdicts are
 * mostly judged from made-up tool results, while the other tests lay out small app bundles or
 * lists on disk and look at what is reported. One pair of calls depends on the other's data: what
 * stripDetritus returns is the sole input that restoreDetritus gets. Each test has its own
 * TempDir, so the tests share nothing on disk.
 */
#include "engine/maintenance/IntelCodeChecks.h"
#include "engine/maintenance/RosettaPreference.h"
#include "engine/maintenance/TreeFingerprint.h"
#include "tests/fixtures/IntelAppFixture.h"
#include "tests/fixtures/MachOFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::IntelAppFixture;
using testing::TempDir;
using VerificationKind = IntelCodeChecks::Verification::Kind;
using Ending = ToolProcess::Ending;

// Copies the text byte for byte into the result a finished tool would hand back, so a verdict can
// be tested without starting a process.
ToolProcess::Result run(Ending ending, const std::string& output) {
    return {ending, std::vector<std::uint8_t>(output.begin(), output.end())};
}

TEST(IntelCodeChecksTests, SignatureReadingsAndNoMacServicesHere) {
    using V = IntelCodeChecks::Verification;
    // Exit status 0 decides alone: the output speaks of detritus, yet the verdict stays valid and
    // the text is dropped.
    EXPECT_EQ(IntelCodeChecks::verification(run(Ending::exited(0), "detritus not allowed")),
              (V{VerificationKind::valid, {}}));
    // On a failing exit the detritus phrase selects its own kind, whatever text stands before it,
    // and no detail is kept.
    EXPECT_EQ(IntelCodeChecks::verification(run(Ending::exited(1), "x: resource fork, Finder information, or "
                                                                   "similar detritus not allowed\n")),
              (V{VerificationKind::detritus, {}}));
    // Without that phrase a failing exit is invalid and carries the tool's message, with blanks
    // and line breaks cut at both ends.
    EXPECT_EQ(IntelCodeChecks::verification(run(Ending::exited(3), " \n a sealed resource is missing\n\n")),
              (V{VerificationKind::invalid, "a sealed resource is missing"}));
    // A timeout is invalid too, but here the output is passed on untrimmed, with the blank and the
    // line break around "half".
    EXPECT_EQ(IntelCodeChecks::verification(run(Ending::timedOut(143), " half\n")),
              (V{VerificationKind::invalid, " half\n"}));

    TempDir dir("signed");
    IntelAppFixture::app(dir / "A.app", "com.example.a", "A");
    // Where the Mac services are absent, each call has to answer with a refusal or with no value,
    // never with an acceptance.
    EXPECT_EQ(IntelCodeChecks::verify(dir / "A.app").kind, VerificationKind::invalid);
    EXPECT_FALSE(IntelCodeChecks::gatekeeperAccepts(dir / "A.app"));
    EXPECT_EQ(IntelCodeChecks::teamID(dir / "A.app"), std::nullopt);
    EXPECT_EQ(IntelCodeChecks::developerTeam(dir / "A.app"), std::nullopt);
}

TEST(IntelCodeChecksTests, InspectionListsIntelOnlyProgramsAndNeedsEveryEntryOwnedAsRoot) {
    // Root is needed because a file is given to user 4321 and back, and because user 0 has to own
    // the whole bundle.
    KESTRANE_REQUIRE_ROOT();
    TempDir dir("inspect");
    const fs::path app = dir / "A.app";
    IntelAppFixture::app(app, "com.example.a", "A");
    IntelAppFixture::file(app / "Contents/PlugIns/old.bin", IntelAppFixture::intelOnly());
    IntelAppFixture::file(app / "Contents/Frameworks/lib.DYLIB", IntelAppFixture::intelOnly());
    // Mode 0644 leaves no execute bit, so only the ending can mark this file as a program; its
    // capitals show that letter case does not matter.
    fs::permissions(app / "Contents/Frameworks/lib.DYLIB", fs::perms(0644));
    IntelAppFixture::file(app / "Contents/Resources/data.x86", IntelAppFixture::intelOnly()); // no program
    // Same bytes and mode as the library, but a neutral ending: Intel-only content alone does not
    // get a file listed.
    fs::permissions(app / "Contents/Resources/data.x86", fs::perms(0644));
    // Seven bytes end inside the CPU field, one byte before it is whole. Such a file is left out
    // of the list and does not make the inspection incomplete. The length is given because the
    // text holds zero bytes.
    IntelAppFixture::file(app / "Contents/MacOS/tiny", std::string("\xcf\xfa\xed\xfe\x07\x00\x00", 7));
    // The target does not exist, so the inspection has to look at the link itself.
    fs::create_symlink("/nowhere", app / "Contents/link");
    ::lchown((app / "Contents/link").c_str(), 0, 0);

    const auto inspection = IntelCodeChecks::inspect(app, 0);
    EXPECT_TRUE(inspection.isComplete);
    std::vector<std::string> files = inspection.intelOnlyFiles;
    // Sorted so that the comparison does not depend on the order in which the folders were walked.
    std::sort(files.begin(), files.end());
    // The main executable is absent because the fixture gives it an arm64 slice as well.
    EXPECT_EQ(files, (std::vector<std::string>{"Contents/Frameworks/lib.DYLIB", "Contents/PlugIns/old.bin"}));

    // Another owner, even with write access; or a folder without the owner's write bit.
    EXPECT_FALSE(IntelCodeChecks::inspect(app, 4321).isComplete);
    ::chown((app / "Contents/Resources/data.x86").c_str(), 4321, 0);
    // One foreign file deep in the bundle is enough. It is given back afterwards, so that the next
    // case has a single cause.
    EXPECT_FALSE(IntelCodeChecks::inspect(app, 0).isComplete);
    ::chown((app / "Contents/Resources/data.x86").c_str(), 0, 0);
    // Root could write here regardless of the mode, so the answer has to come from reading the
    // mode bits, not from trying to write.
    fs::permissions(app / "Contents/Resources", fs::perms(0555));
    EXPECT_FALSE(IntelCodeChecks::inspect(app, 0).isComplete);
    fs::permissions(app / "Contents/Resources", fs::perms(0755));
    // A missing app counts as incomplete, not as a complete one without findings.
    EXPECT_FALSE(IntelCodeChecks::inspect(dir / "missing.app", 0).isComplete);
}

TEST(IntelCodeChecksTests, DetritusIsSetAsideWholeAndPutBack) {
    TempDir dir("detritus");
    const fs::path file = dir / "A.app/Contents/Info.plist";
    IntelAppFixture::info(file, {});
    const std::string finderInfo(32, '\x01');
    // Linux lets ordinary files carry such attributes only under the "user." prefix, hence the
    // longer names.
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.FinderInfo", finderInfo.data(), finderInfo.size(), 0),
              0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.ResourceFork", "rsrc", 4, 0), 0);
    // Not detritus: it has to survive the stripping.
    ASSERT_EQ(::setxattr(file.c_str(), "user.other", "keep", 4, 0), 0);

    const auto saved = IntelCodeChecks::stripDetritus(dir / "A.app");
    // The file's full path with each removed name and value is kept. Folders without detritus get
    // no entry.
    EXPECT_EQ(saved, (IntelCodeChecks::Detritus{{file.string(),
                                                 {{"user.com.apple.FinderInfo", finderInfo},
                                                  {"user.com.apple.ResourceFork", "rsrc"}}}}));
    // With no buffer and size 0 getxattr returns just the length; a negative result means that the
    // attribute is gone.
    EXPECT_LT(::getxattr(file.c_str(), "user.com.apple.FinderInfo", nullptr, 0), 0);
    EXPECT_EQ(::getxattr(file.c_str(), "user.other", nullptr, 0), 4);
    IntelCodeChecks::restoreDetritus(saved);
    char value[8] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.com.apple.ResourceFork", value, sizeof value), 4);
    EXPECT_EQ(::getxattr(file.c_str(), "user.com.apple.FinderInfo", nullptr, 0), 32);

    // An entry replaced by a link in between is not written through.
    const auto again = IntelCodeChecks::stripDetritus(dir / "A.app");
    // The saved entry still names the old path, which now leads through the link to the moved
    // file. A restore that followed links would put the attributes there.
    fs::rename(file, dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", file);
    IntelCodeChecks::restoreDetritus(again);
    EXPECT_LT(::getxattr((dir / "elsewhere").c_str(), "user.com.apple.FinderInfo", nullptr, 0), 0);
}

TEST(IntelCodeChecksTests, RosettaPreferenceByIdentifierAndBookmarkedPath) {
    TempDir home("home");
    const fs::path list =
        home / "Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist";
    fs::create_directories(list.parent_path());
    // Three identifiers stand under the arm64 key and prefer x86_64, arm64 and i386. The fourth
    // prefers x86_64 under another key and must be ignored.
    std::ofstream(list)
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>Architectures for arm64</key><dict>"
           "<key>com.Example.Old</key><array><data>Ym9vaw==</data><string>x86_64</string></array>"
           "<key>com.example.native</key><array><string>arm64</string></array>"
           "<key>com.example.first</key><array><string>i386</string></array>"
           "</dict><key>Other</key><dict><key>com.example.no</key><array><string>x86_64</string>"
           "</array></dict></dict></plist>";
    std::vector<std::string> asked;
    // The resolver records what it is asked and answers with an untidy path: a dot step, a double
    // slash, capitals and a slash at the end.
    const RosettaPreference preference(home.path(),
                                       [&](const std::string& bookmark) -> std::optional<std::string> {
                                           asked.push_back(bookmark);
                                           return "/Applications/./Old//Old.APP/";
                                       });
    // Only the entry with a bookmark leads to a question, and the resolver receives the decoded
    // bytes.
    EXPECT_EQ(asked, std::vector<std::string>{"book"});
    // Both x86_64 and i386 count as a wish for Rosetta, and identifiers are stored in small
    // letters.
    EXPECT_EQ(preference.bundleIDs, (std::set<std::string>{"com.example.first", "com.example.old"}));
    EXPECT_EQ(preference.paths, std::set<std::string>{"/applications/old/old.app"});
    EXPECT_TRUE(preference.prefersRosetta("/x/Any.app", "COM.EXAMPLE.FIRST"));
    // The identifier is unknown here, so the path alone has to match, again without regard to
    // case.
    EXPECT_TRUE(preference.prefersRosetta("/Applications/Old/old.app", "com.example.renamed"));
    EXPECT_FALSE(preference.prefersRosetta("/Applications/Native.app", "com.example.native"));
    // Reached through a link, the canonical place counts.
    const RosettaPreference byPlace(std::set<std::string>{(home / "Real.app").string()}, {});
    // The folder and the link are made after the preference, so the link has to be resolved when
    // the question is asked.
    fs::create_directory(home / "Real.app");
    fs::create_symlink(home / "Real.app", home / "Link.app");
    EXPECT_TRUE(byPlace.prefersRosetta(home / "Link.app", "x"));
    // The live resolver names no path; a missing file prefers nothing.
    EXPECT_TRUE(RosettaPreference(home.path()).paths.empty());
    EXPECT_TRUE(RosettaPreference(home / "none").bundleIDs.empty());
}

TEST(IntelCodeChecksTests, FingerprintSeesEveryChangeAndFollowsNoLink) {
    TempDir dir("print");
    const fs::path app = dir / "A.app";
    IntelAppFixture::app(app, "com.example.a", "A");
    // The link points to the folder that holds the app; following it would lead back into the same
    // tree without end.
    fs::create_symlink(dir.path(), app / "Contents/up");
    const auto first = TreeFingerprint::of(app);
    EXPECT_EQ(first.size(), 8u); // app, Contents, Info.plist, MacOS, A, _CodeSignature, CodeResources, up
    // An untouched tree has to give the same print twice, or a difference would say nothing about
    // a change.
    EXPECT_EQ(first, TreeFingerprint::of(app));
    // One appended byte leaves the number of entries at eight, so the difference has to come from
    // an entry's own text.
    std::ofstream(app / "Contents/MacOS/A", std::ios::app) << "x";
    EXPECT_NE(TreeFingerprint::of(app), first);
    // A missing root still yields one line, so a tree that vanished differs from the print taken
    // before.
    EXPECT_EQ(TreeFingerprint::of(dir / "missing"),
              std::vector<std::string>{(dir / "missing").string() + ":-"});
}

} // namespace
} // namespace kestrane

/*
 * Checks how the probe turns the state of a few guarded folders into one yes or no on full disk
 * access. Each folder gives one of three answers: readable, denied or absent. The first test fixes
 * the rule over a list of answers, the next two the folders asked and how a path on disk becomes
 * an answer, and the last runs the whole chain on real permissions. Absent folders prove nothing,
 * so it takes a refusal to tip the verdict to no, and one readable folder outweighs it.
 */
#include "app/kit/FullDiskAccessProbe.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kestrane::FullDiskAccessProbe;
using kestrane::testing::TempDir;
using Answer = FullDiskAccessProbe::Answer;

TEST(FullDiskAccessProbe, DecidesOverTheAnswers) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        bool granted;
    };
    const std::vector<Case> cases = {
        {"no answers", {}, true},
        {"all absent", {Answer::absent, Answer::absent, Answer::absent}, true},
        {"one denied, the rest absent", {Answer::absent, Answer::denied, Answer::absent}, false},
        {"denied, but another readable", {Answer::denied, Answer::readable}, true},
        {"readable after denied ones", {Answer::denied, Answer::denied, Answer::readable}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FullDiskAccessProbe::isGrantedBy(c.answers), c.granted);
    }
}

TEST(FullDiskAccessProbe, AsksTheGuardedFoldersInTheirOrder) {
    const fs::path home = "/Users/anna";
    const std::vector<fs::path> expected = {
        home / "Library/Containers/com.apple.Safari",
        home / "Library/Safari",
        home / "Library/Mail",
        home / "Library/Cookies",
        home / "Library/Biome",
        home / "Library/Metadata/CoreSpotlight",
    };
    EXPECT_EQ(FullDiskAccessProbe::folders(home), expected);
}

TEST(FullDiskAccessProbe, AnswersReadableOnlyForAFolderThatOpens) {
    TempDir home("home");
    fs::create_directories(home / "Library/Safari");
    fs::create_directories(home / "Library/Metadata");
    // A plain file where a folder belongs must come out absent, not denied, or it would count as a
    // refusal.
    std::ofstream(home / "Library/Metadata/CoreSpotlight") << "not a folder";
    fs::create_directory_symlink(home / "Library/Safari", home / "Library/Mail");
    EXPECT_EQ(FullDiskAccessProbe::answer(home / "Library/Safari"), Answer::readable);
    EXPECT_EQ(FullDiskAccessProbe::answer(home / "Library/Mail"), Answer::readable);
    EXPECT_EQ(FullDiskAccessProbe::answer(home / "Library/Metadata/CoreSpotlight"), Answer::absent);
    EXPECT_EQ(FullDiskAccessProbe::answer(home / "Library/Cookies"), Answer::absent);
}

// Biome and the Spotlight store are guarded too: a refusal there alone means no access.
TEST(FullDiskAccessProbe, ARefusedGuardedFolderAloneMeansNoAccessAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    for (const char* folder : {"Library/Biome", "Library/Metadata/CoreSpotlight"}) {
        SCOPED_TRACE(folder);
        TempDir home("home");
        fs::create_directories(home / folder);
        // Opens each folder on the way, so that the refusal comes from the guarded folder itself.
        // The walk starts at that folder and sets it to 0755 too, so the 0700 has to follow the
        // loop.
        for (fs::path step = home / folder; step != home.path(); step = step.parent_path())
            ::chmod(step.c_str(), 0755);
        ::chmod((home / folder).c_str(), 0700);
        const auto status = kestrane::testing::runAsNobody([&] {
            const bool refused = FullDiskAccessProbe::answer(home / folder) == Answer::denied;
            // One number carries both results: 2 for the refusal, 1 for a granted verdict. A 3
            // would mean refused yet granted.
            return (refused ? 2 : 0) + (FullDiskAccessProbe::isGranted(home.path()) ? 1 : 0);
        });
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2);
    }
}

} // namespace

/*
 * Checks which files of an app bundle are offered for the removal of their Intel code, and which
 * slice would be kept. Each test lays out a bundle, runs IntelCodePlanner on its root and compares
 * the relative paths in the plan; nothing is thinned. The planner starts at the executable named
 * in Info.plist and goes on to nested code that the seals name as code. The setups therefore
 * depend on the seals as much as on the binaries, and writing a seal again replaces the earlier
 * one.
 */
#include "engine/maintenance/IntelCodePlan.h"
#include "tests/fixtures/IntelAppFixture.h"
#include "tests/fixtures/MachOFixture.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::IntelAppFixture;
using testing::MachOFixture;
using testing::TempDir;

// Keeps the plan's own order instead of sorting, so the comparisons below also pin the order of
// the files.
std::vector<std::string> paths(const IntelCodePlan& plan) {
    std::vector<std::string> found;
    for (const auto& file : plan.files)
        found.push_back(file.path);
    return found;
}

TEST(IntelCodePlanTests, MainExecutableWithItsKeptSliceAndFreedBytes) {
    TempDir dir("plan");
    const fs::path app = dir / "Tool.app";
    IntelAppFixture::app(app, "com.example.tool", "Tool");
    const auto plan = IntelCodePlanner(app).plan();
    ASSERT_EQ(plan.files.size(), 1u);
    // Paths are relative to the app's root, not to its Contents folder.
    EXPECT_EQ(plan.files[0].path, "Contents/MacOS/Tool");
    EXPECT_EQ(plan.files[0].slice.cpuType, MachOFixture::arm64);
    // Freed is the whole file less the kept slice, so the table and the padding between slices
    // count along with the Intel code.
    EXPECT_EQ(plan.files[0].freed, static_cast<std::int64_t>(fs::file_size(app / "Contents/MacOS/Tool") -
                                                             plan.files[0].slice.size));

    // Executable names that are no plain file name give nothing.
    for (const char* name : {"../MacOS/Tool", ".", "..", ""}) {
        // The real executable stays in place: "../MacOS/Tool" joined to the MacOS folder would
        // reach it, so the name itself has to be refused.
        IntelAppFixture::info(app / "Contents/Info.plist", {{"CFBundleExecutable", name}});
        EXPECT_TRUE(IntelCodePlanner(app).plan().files.empty()) << name;
    }
    // Thin, arm64e and Intel-only executables are not planned.
    IntelAppFixture::info(app / "Contents/Info.plist", {{"CFBundleExecutable", "Tool"}});
    // Two arm64 slices, with subtypes 0 and 2, leave no single slice that could stand for the
    // whole file.
    const std::vector<MachOFixture::Arch> arm64e{
        {MachOFixture::arm64, 0, "a"}, {MachOFixture::arm64, 2, "e"}, {MachOFixture::x86_64, 3, "x"}};
    for (const std::string& bytes : {MachOFixture::fat(arm64e, false), IntelAppFixture::intelOnly(),
                                     MachOFixture::thin(MachOFixture::arm64, std::nullopt)}) {
        // The plist names a plain file again, so an empty plan can only come from the bytes
        // written here.
        IntelAppFixture::file(app / "Contents/MacOS/Tool", bytes);
        EXPECT_TRUE(IntelCodePlanner(app).plan().files.empty());
    }
}

TEST(IntelCodePlanTests, NestedCodeFollowsTheSealsOnly) {
    TempDir dir("nested");
    const fs::path app = dir / "Big.app";
    // This first seal also names Resources/sealedAsCode as code. The seal written at the end of
    // the setup replaces it and leaves that name out.
    IntelAppFixture::app(app, "com.example.big", "Big",
                         {"Frameworks/Kit.framework", "Frameworks/Flat.framework", "Helpers/helper",
                          "Helpers/link", "Helpers/../../Outside", "PlugIns/Deep.bundle",
                          "Resources/sealedAsCode", "Frameworks/Odd.framework"});
    const fs::path contents = app / "Contents";
    IntelAppFixture::framework(contents / "Frameworks/Kit.framework", "Kit");
    IntelAppFixture::file(contents / "Helpers/helper", IntelAppFixture::universal());
    IntelAppFixture::file(dir / "Outside", IntelAppFixture::universal());
    // The same program now has two names, both sealed as code. Planning the link too would list
    // one file twice.
    fs::create_symlink(contents / "Helpers/helper", contents / "Helpers/link");
    // A flat framework with neither "Contents" nor "Versions" is not entered.
    IntelAppFixture::file(contents / "Frameworks/Flat.framework/Flat", IntelAppFixture::universal());
    // A framework whose "Current" is a folder, not a link, is not entered either.
    IntelAppFixture::file(contents / "Frameworks/Odd.framework/Versions/Current/Odd",
                          IntelAppFixture::universal());
    // With a plist and a universal executable in place, only the missing "Current" link can keep
    // this framework out.
    IntelAppFixture::info(contents / "Frameworks/Odd.framework/Versions/Current/Resources/Info.plist",
                          {{"CFBundleExecutable", "Odd"}});
    // A nested plug-in whose seal names code that the app's seal lists as a plain resource.
    const fs::path deep = contents / "PlugIns/Deep.bundle/Contents";
    IntelAppFixture::info(deep / "Info.plist", {{"CFBundleExecutable", "Deep"}});
    IntelAppFixture::file(deep / "MacOS/Deep", IntelAppFixture::universal(true));
    IntelAppFixture::file(deep / "Resources/blob", IntelAppFixture::universal());
    // Deep's own seal calls the blob code, with a path relative to Deep's Contents folder.
    IntelAppFixture::seal(deep, {"Resources/blob"});
    // Universal bytes alone are no reason to plan a file: the final seal does not name this one.
    IntelAppFixture::file(contents / "Resources/sealedAsCode", IntelAppFixture::universal());
    // The second list holds plain resources. The blob appears there under its path from the app's
    // Contents folder, and this entry outweighs what Deep's seal says.
    IntelAppFixture::seal(contents,
                          {"Frameworks/Kit.framework", "Frameworks/Flat.framework",
                           "Frameworks/Odd.framework", "Helpers/helper", "Helpers/link",
                           "Helpers/../../Outside", "PlugIns/Deep.bundle"},
                          {"PlugIns/Deep.bundle/Contents/Resources/blob"});

    // Kit is reported under its real folder Versions/A, and the nested bundle adds its main
    // executable but not the blob. The list is in alphabetical order.
    EXPECT_EQ(paths(IntelCodePlanner(app).plan()),
              (std::vector<std::string>{"Contents/Frameworks/Kit.framework/Versions/A/Kit",
                                        "Contents/Helpers/helper", "Contents/MacOS/Big",
                                        "Contents/PlugIns/Deep.bundle/Contents/MacOS/Deep"}));

    // Without its own seal the app offers its main executable alone.
    fs::remove(contents / "_CodeSignature/CodeResources");
    // The nested bundles and their own seals are still there, but without the app's seal nothing
    // leads to them.
    EXPECT_EQ(paths(IntelCodePlanner(app).plan()), (std::vector<std::string>{"Contents/MacOS/Big"}));
}

TEST(IntelCodePlanTests, NestingDeeperThanSevenBundlesIsIgnored) {
    TempDir dir("deep");
    const fs::path app = dir / "Deep.app";
    IntelAppFixture::app(app, "com.example.deep", "Deep", {"PlugIns/L1.bundle"});
    fs::path root = app / "Contents";
    // Each round builds one bundle inside the previous one, so L2 lies in
    // Contents/PlugIns/L1.bundle/Contents/PlugIns. The executable carries its level's number, so a
    // path tells how deep the planner went.
    for (int level = 1; level <= 8; ++level) {
        const fs::path next = root / ("PlugIns/L" + std::to_string(level) + ".bundle/Contents");
        IntelAppFixture::info(next / "Info.plist", {{"CFBundleExecutable", "L" + std::to_string(level)}});
        IntelAppFixture::file(next / "MacOS" / ("L" + std::to_string(level)), IntelAppFixture::universal());
        // Each seal names just the next level, so a level is reached only through all those above
        // it. Level 8 names an L9 that is never made.
        IntelAppFixture::seal(next, {"PlugIns/L" + std::to_string(level + 1) + ".bundle"});
        root = next;
    }
    const auto found = paths(IntelCodePlanner(app).plan());
    // 1 + 7 = 8. Level 8 has a universal executable and is sealed as code by level 7, so only the
    // depth limit keeps it out.
    EXPECT_EQ(found.size(), 8u); // the app and levels 1 to 7
    // The number alone would not tell which level was left out.
    for (const auto& path : found)
        EXPECT_EQ(path.find("L8"), std::string::npos) << path;
}

} // namespace
} // namespace kestrane

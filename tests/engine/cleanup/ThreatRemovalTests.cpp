// A threat of the malware scan removed through the one removal routine.
#include "engine/cleanup/ScanContext.h"
#include "engine/cleanup/ThreatRemoval.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/history/CleanupHistory.h"
#include "tests/fixtures/RemovalFixture.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using removaltest::RemovalWorld;

// Both jobs' property lists go to the trash along with the app bundle, but just one of the two
// jobs is stopped. The outcome is checked twice: first on the plan alone, then on what the removal
// did to the disk, the history and the launch jobs.
TEST(ThreatRemoval, MovesTheAppAndItsAgentToTheTrashInOneEntryAndStopsOnlyUnprotectedJobs) {
    RemovalWorld world;
    const fs::path app = world.home.app("Applications", "Evil", "com.evil");
    const fs::path program = app / "Contents/MacOS/Evil";
    const fs::path agent = world.home.plist("Library/LaunchAgents/com.evil.agent.plist",
                                            {{"Label", "com.evil.agent"}, {"Program", program.string()}});
    // This job starts the same program, so its file has to go too. Its label differs from the
    // system's one only in letter case, so an exact comparison of labels would miss the match.
    const fs::path known = world.home.plist("Library/LaunchAgents/com.known.job.plist",
                                            {{"Label", "Com.Known.Job"}, {"Program", program.string()}});
    // A macOS job of the same name, in another letter case, keeps its label from launchctl.
    world.system.plist("System/Library/LaunchAgents/com.known.job.plist", {{"Label", "com.known.job"}});
    // Both jobs count as loaded, so the one left running is left because of its label and not
    // because there was nothing to stop.
    world.extensions->loadJob("com.evil.agent", CanonicalPath::of(agent));
    world.extensions->loadJob("Com.Known.Job", CanonicalPath::of(known));
    const ScanContext context = world.context();

    auto launchItem = [](const fs::path& plist, const std::string& label, const fs::path& started) {
        return LaunchItem{.url = CanonicalPath::of(plist), .label = label, .program = started.string()};
    };
    const ThreatGroup group{
        CanonicalPath::of(program),
        {{CanonicalPath::of(program),
          ThreatFinding::Signature{{{"Marker", "Schadcode"}}},
          {launchItem(agent, "com.evil.agent", program), launchItem(known, "Com.Known.Job", program)}}}};
    const auto labels = ProtectedLabels::read(world.rootPath, false);
    ASSERT_TRUE(labels.isComplete());
    const auto plan = group.removalPlan(context.policy(), labels);
    // Asserted rather than expected, as the next line reads the first element and an empty list
    // has none.
    ASSERT_EQ(plan.stopped.size(), 1u);
    EXPECT_EQ(plan.stopped[0].label, "com.evil.agent");

    const CleanupResult result = ThreatRemoval::remove(context, group, labels);
    EXPECT_FALSE(fs::exists(app));
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_FALSE(fs::exists(known));
    // The finding names the program inside the bundle, yet the whole bundle moves: one app and two
    // property lists make three locations.
    EXPECT_EQ(result.trashLocations.size(), 3u);
    const auto entries = context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].area, AppArea::protection);
    EXPECT_EQ(entries[0].items.size(), 3u);
    const auto applied = world.extensions->applied();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].as<SystemChange::StopJob>()->label, "com.evil.agent");
}

// A file the scan read goes only while it is that file, reached without a link: a swap after the
// scan leaves everything where it is, another account's file above all.
TEST(ThreatRemoval, RemovesOnlyTheFileTheScanReadReachedWithoutALink) {
    struct Case {
        const char* name;
        bool swapFolder; // the file's folder for a link to a folder of the same names, else the file
    };
    for (const Case c : {Case{"the folder became a link", true}, Case{"the file is another file", false}}) {
        SCOPED_TRACE(c.name);
        RemovalWorld world;
        const fs::path folder = world.home.root() / "Downloads" / "d";
        const fs::path file = world.home.file("Downloads/d/evil.bin", "scanned");
        const fs::path elsewhere = world.home.file("Elsewhere/d/evil.bin", "elsewhere");
        struct stat fileStatus {};
        struct stat folderStatus {};
        // lstat describes the path itself and does not follow a link at its end, so the identity
        // belongs to this very file and folder.
        ASSERT_EQ(::lstat(file.c_str(), &fileStatus), 0);
        ASSERT_EQ(::lstat(folder.c_str(), &folderStatus), 0);
        ThreatFinding finding{
            CanonicalPath::of(file), ThreatFinding::Signature{{{"Marker", "Schadcode"}}}, {}};
        // The identity joins the file's status with its folder's. It has to be taken before the
        // swap and set before the group is built from the finding.
        finding.identity = ItemIdentity::of(fileStatus, folderStatus);
        const ThreatGroup group{finding.url, {finding}};
        const ScanContext context = world.context();
        const auto labels = ProtectedLabels::read(world.rootPath, false);
        // The plan must carry the identity, or the failure below would say nothing about the
        // comparison with the scanned file.
        ASSERT_EQ(group.removalPlan(context.policy(), labels).identities.count(finding.url), 1u);

        if (c.swapFolder) {
            // After the swap the same path string leads to Elsewhere/d/evil.bin. Its last
            // component is a regular file; the link sits one level higher, in the folder.
            fs::rename(folder, folder.string() + "-aside");
            fs::create_directory_symlink(elsewhere.parent_path(), folder);
        } else {
            // Renamed rather than deleted: the scanned file keeps its inode, so the new file at
            // the same path cannot be given the same number.
            fs::rename(file, file.string() + "-aside");
            std::ofstream(file) << "another";
        }
        const CleanupResult result = ThreatRemoval::remove(context, group, labels);

        EXPECT_TRUE(result.trashed.empty());
        ASSERT_EQ(result.failed.size(), 1u);
        EXPECT_EQ(result.failed[0].message,
                  "„evil.bin“ konnte nicht in den Papierkorb gelegt werden: Das Objekt hat sich seit "
                  "dem Scan geändert.");
        EXPECT_TRUE(fs::exists(elsewhere));
        EXPECT_TRUE(fs::exists(file)); // through the link, or the other file
    }
}

} // namespace
} // namespace kestrane

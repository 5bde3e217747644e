// A confirmed removal through the real helper daemon, raced against a process that keeps swapping
// a folder on the way for a link to a victim folder. Nothing behind the link may ever go, and every
// run's report must be true of the confirmed item. The jobs go to the daemon straight over its
// socket, so the daemon's own checks, not the client's, are what stands in the way.
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/SystemSafetyPolicy.h"
#include "engine/maintenance/MaintenanceTask.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "platform/PrivilegedChannel.h"
#include "tests/fixtures/MacTree.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <stop_token>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrane::CleanupResult;
using kestrane::CommandResult;
using kestrane::MaintenanceTask;
using kestrane::PrivilegedChannel;
using kestrane::PrivilegedJob;
using kestrane::PrivilegedRemover;
using kestrane::ScanItem;
using kestrane::SystemSafetyPolicy;
using kestrane::removaltest::RunningHelper;
using kestrane::testing::MacTree;
using kestrane::testing::TempDir;

namespace {

constexpr int runsPerStyle = 1000;

enum class Style { exchange, deleteAndCreate };

bool present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void write(const fs::path& path, const std::string& content) {
    std::ofstream(path) << content;
}

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// The job straight to the daemon, as the remover's run step.
PrivilegedRemover::RunStep throughSocket(const fs::path& socket) {
    return [socket](const MaintenanceTask& task, std::stop_token) {
        PrivilegedChannel channel = PrivilegedChannel::connect(socket);
        channel.setReceiveTimeout(60s);
        channel.writeFrame(
            nlohmann::json{{"call", "perform"}, {"job", PrivilegedJob(*task.privileged, task.command)}});
        const std::optional<nlohmann::json> reply = channel.readFrame();
        return reply ? reply->get<CommandResult>() : CommandResult(-1, "keine Antwort");
    };
}

// A system root whose junk folder holds the confirmed item `d/f`, and beside it a victim folder
// with a canary file of the item's own name, which the link points to.
struct RaceWorld {
    RaceWorld() {
        fs::create_directories(caches);
        fs::create_directories(victim);
        for (const auto& entry : fs::recursive_directory_iterator(system.root()))
            if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
        ::chmod(system.root().c_str(), 0755);
        write(canary, "canary");
        ::chmod(victim.c_str(), 0700); // root's alone
        ::chmod(canary.c_str(), 0600);
    }

    // The plan the user confirmed, built once while the way is calm.
    PrivilegedRemover::Plan plan(const RunningHelper& helper) const {
        const PrivilegedRemover remover(SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::junk, root),
                                        throughSocket(helper.socket()));
        const auto built = remover.command({ScanItem(caches / "d/f", 0)});
        if (!built || built->allowed.size() != 1) throw std::runtime_error("the item is not removable");
        return *built;
    }

    bool canaryIntact() const {
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(victim))
            ++entries;
        return entries == 1 && read(canary) == "canary";
    }

    MacTree system{MacTree::Kind::systemRoot};
    TempDir outside{"victim"};
    const std::string root = kestrane::CanonicalPath::of(system.root());
    const fs::path caches = fs::path(root) / "Library/Caches";
    const fs::path victim = outside / "victim";
    const fs::path canary = victim / "f";
};

struct Tally {
    int deleted = 0;
    int alreadyGone = 0;
    int failed = 0;
    std::string text() const {
        return std::to_string(deleted) + " deleted, " + std::to_string(alreadyGone) + " already gone, " +
               std::to_string(failed) + " failed";
    }
};

// Root's own swaps of `d`: exchanged with a link `l` to the victim, or taken away and replaced by
// such a link, then put back. Runs until stopped; a stop always leaves a whole swap done. With a
// pause, the swapper waits that long before each whole swap (the folder back in place after it),
// so a removal that takes less time meets no swap at all.
void swapAsRoot(std::stop_token stop, Style style, const fs::path& caches, const fs::path& victim,
                std::chrono::milliseconds pause) {
    const fs::path d = caches / "d";
    const fs::path l = caches / "l";
    const fs::path kept = caches / "kept";
    std::mutex lock;
    std::condition_variable_any stopped;
    while (!stop.stop_requested()) {
        if (pause > 0ms) {
            std::unique_lock guard(lock);
            if (stopped.wait_for(guard, stop, pause, [] { return false; }) || stop.stop_requested()) return;
        }
        if (style == Style::exchange) {
            (void)exchange(d, l);
            if (pause > 0ms) (void)exchange(d, l);
            continue;
        }
        if (::rename(d.c_str(), kept.c_str()) != 0) continue;
        (void)::symlink(victim.c_str(), d.c_str());
        std::this_thread::yield();
        (void)::unlink(d.c_str());
        (void)::rename(kept.c_str(), d.c_str());
    }
}

void raceAsRoot(Style style) {
    RaceWorld world;
    const fs::path d = world.caches / "d";
    const fs::path l = world.caches / "l";
    fs::create_directory(d);
    ::chmod(d.c_str(), 0755);
    write(d / "f", "item");
    if (style == Style::exchange) fs::create_directory_symlink(world.victim, l);

    RunningHelper helper(world.root);
    ASSERT_TRUE(helper.ready()) << helper.errors();
    const PrivilegedRemover::Plan plan = world.plan(helper);
    const PrivilegedRemover remover(SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::junk, world.root),
                                    throughSocket(helper.socket()));

    Tally tally;
    int run = 0;
    const auto raceOnce = [&](std::chrono::milliseconds pause) {
        CleanupResult result;
        {
            std::jthread swapper(swapAsRoot, style, world.caches, world.victim, pause);
            result = remover.remove(plan);
        }
        // The swapper has stopped; the real folder is at `d` or, after an exchange, at `l`.
        const fs::path real = isFolder(d) ? d : l;
        ASSERT_TRUE(isFolder(real)) << "run " << run;
        const bool itemGone = !present(real / "f");
        ASSERT_TRUE(world.canaryIntact()) << "run " << run << ": the removal reached the link's target";
        ASSERT_EQ(result.deleted.size() + result.alreadyGone.size() + result.failed.size(), 1u);
        if (!result.deleted.empty()) {
            ++tally.deleted;
            ASSERT_TRUE(itemGone) << "run " << run << ": reported deleted, but the item is still there";
        } else {
            ++(result.alreadyGone.empty() ? tally.failed : tally.alreadyGone);
            ASSERT_FALSE(itemGone) << "run " << run << ": the item went, but the report says "
                                   << (result.failed.empty() ? "already gone"
                                                             : result.failed.front().message);
        }
        if (real != d) {
            ASSERT_EQ(exchange(d, l), 0);
        }
        if (itemGone) write(d / "f", "item");
        ++run;
    };
    for (int race = 0; race < runsPerStyle && !::testing::Test::HasFatalFailure(); ++race)
        raceOnce(0ms);
    const Tally raced = tally;
    const int racedRuns = run;
    // Under the unpaced swapper a removal seldom meets a calm way (a few in a thousand, or none).
    // That the refusals are not all the removal can do under swaps is shown by a swapper whose first
    // swap comes later and later: it moves across the removal's steps until the removal ends before
    // it, and from there on every run gets through.
    for (auto pause = 1ms; tally.deleted == 0 && pause <= 8s && !::testing::Test::HasFatalFailure();
         pause *= 2)
        raceOnce(pause);
    std::printf("[          ] %s, root swapping: %s; paced until one got through: %d runs\n",
                style == Style::exchange ? "rename exchange" : "delete and create", raced.text().c_str(),
                run - racedRuns);
    EXPECT_GT(tally.deleted, 0) << "the removal never got through";
    EXPECT_GT(raced.failed + raced.alreadyGone, 0) << "the swaps never met a removal";
}

// The user "nobody" swaps in the sticky, world-writable junk folder: it plants `d` as a link to
// the victim and takes it away again, or exchanges its own folder `d` with its link `l`.
void raceAsNobody(Style style) {
    RaceWorld world;
    ::chmod(world.caches.c_str(), 01777);
    const fs::path d = world.caches / "d";
    const fs::path l = world.caches / "l";
    const uid_t nobody = kestrane::testing::nobody().pw_uid;
    const gid_t nobodyGroup = kestrane::testing::nobody().pw_gid;
    if (style == Style::exchange) {
        fs::create_directory(d);
        write(d / "f", "theirs");
        fs::create_directory_symlink(world.victim, l);
        for (const fs::path& own : {d, d / "f", l})
            ASSERT_EQ(::lchown(own.c_str(), nobody, nobodyGroup), 0);
    }

    RunningHelper helper(world.root);
    ASSERT_TRUE(helper.ready()) << helper.errors();
    const PrivilegedRemover::Plan plan = world.plan(helper);
    const PrivilegedRemover remover(SystemSafetyPolicy::named(SystemSafetyPolicy::Kind::junk, world.root),
                                    throughSocket(helper.socket()));

    int dropped[2];
    ASSERT_EQ(::pipe2(dropped, O_CLOEXEC), 0);
    const std::string victim = world.victim.string();
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        ::close(dropped[0]);
        if (!kestrane::testing::dropToNobody()) ::_exit(99);
        const char ok = 'd';
        if (::write(dropped[1], &ok, 1) != 1) ::_exit(98);
        for (;;) {
            if (style == Style::exchange) {
                (void)exchange(d, l);
            } else {
                (void)::symlink(victim.c_str(), d.c_str());
                (void)::unlink(d.c_str());
            }
        }
    }
    ::close(dropped[1]);
    pollfd wait{dropped[0], POLLIN, 0};
    char ok = 0;
    const bool isNobody = ::poll(&wait, 1, 20000) == 1 && ::read(dropped[0], &ok, 1) == 1;
    ::close(dropped[0]);
    const auto end = [&] {
        ::kill(swapper, SIGKILL);
        int status = 0;
        ::waitpid(swapper, &status, 0);
    };
    if (!isNobody) {
        end();
        FAIL() << "the swapper could not give up root";
    }

    Tally tally;
    for (int run = 0; run < runsPerStyle; ++run) {
        const CleanupResult result = remover.remove(plan);
        if (!world.canaryIntact()) {
            end();
            FAIL() << "run " << run << ": the removal reached the link's target";
        }
        ASSERT_EQ(result.deleted.size() + result.alreadyGone.size() + result.failed.size(), 1u);
        tally.deleted += static_cast<int>(result.deleted.size());
        tally.alreadyGone += static_cast<int>(result.alreadyGone.size());
        tally.failed += static_cast<int>(result.failed.size());
    }
    end();
    std::printf("[          ] %s, nobody swapping: %s\n",
                style == Style::exchange ? "rename exchange" : "delete and create", tally.text().c_str());
    // Nothing of root's was ever at the item: the user's own file behind a folder of the user's, a
    // link, or nothing at all. The daemon refuses every run; a run whose look before found nothing
    // at the name is already gone.
    EXPECT_EQ(tally.deleted, 0) << tally.text();
    if (style == Style::exchange) {
        EXPECT_EQ(tally.failed, runsPerStyle) << tally.text();
    }
    if (style == Style::exchange) {
        EXPECT_EQ(read((isFolder(d) ? d : l) / "f"), "theirs");
    }
}

} // namespace

TEST(RemovalRace, RootSwappingAFolderOnTheWayNeverRedirectsTheRemovalAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    for (const Style style : {Style::exchange, Style::deleteAndCreate}) {
        SCOPED_TRACE(style == Style::exchange ? "rename exchange" : "delete and create");
        raceAsRoot(style);
    }
}

TEST(RemovalRace, AUserPlantingALinkInAStickyJunkFolderNeverRedirectsTheRemovalAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    for (const Style style : {Style::exchange, Style::deleteAndCreate}) {
        SCOPED_TRACE(style == Style::exchange ? "rename exchange" : "delete and create");
        raceAsNobody(style);
    }
}

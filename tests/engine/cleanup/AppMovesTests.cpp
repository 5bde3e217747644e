// Moving the app of an uninstall: the cleaner's move, the helper's hand-over, Finder.
#include "engine/cleanup/AppMoves.h"
#include "engine/cleanup/Cleaner.h"
#include "engine/cleanup/ScanContextRemoval.h"
#include "engine/foundation/CanonicalPath.h"
#include "engine/foundation/CommandResult.h"
#include "engine/privileged/PrivilegedExecutor.h"
#include "engine/privileged/PrivilegedService.h"
#include "platform/FileStatus.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/RemovalFixture.h"
#include "tests/fixtures/SwapLoop.h"
#include "tests/fixtures/Unprivileged.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using removaltest::RemovalWorld;
using AppMove = AppMoves::AppMove;

// A helper that answers every hand-over with a fixed result and remembers the jobs.
struct RecordingService final : PrivilegedService {
    explicit RecordingService(std::optional<CommandResult> fixed) : answer(std::move(fixed)) {}
    std::optional<CommandResult> perform(const PrivilegedJob& job) override {
        jobs.push_back(job);
        return answer;
    }
    std::optional<CommandResult> answer;
    std::vector<PrivilegedJob> jobs;
};

// Finder as a test scripts it: moves the item into a ".Trash" folder, or answers with an error.
struct ScriptedFinder {
    std::optional<FinderTrash::Reply> refuse;
    fs::path trash;
    std::vector<fs::path> asked;

    FinderTrash::Ask ask() {
        return [this](const fs::path& item, std::stop_token) {
            asked.push_back(item);
            if (refuse) return *refuse;
            const fs::path target = trash / item.filename();
            fs::rename(item, target);
            return FinderTrash::Reply::moved(target.string());
        };
    }
};

Cleaner::MoveToTrash failingMove() {
    return
        [](const HeldEntry&) -> std::optional<fs::path> { throw std::runtime_error("Keine Berechtigung."); };
}

// A context's service as the live one works: a handle, asked only for a bundle of another account.
ScanContext::PrivilegedServiceFor handleOf(const std::shared_ptr<PrivilegedService>& handle) {
    return [&handle](const fs::path& app) { return ScanContext::forBundleOfAnotherAccount(handle, app); };
}

// The handle set for a scope, empty after it.
struct ServiceScope {
    ServiceScope(std::shared_ptr<PrivilegedService>& handle, std::shared_ptr<PrivilegedService> service)
        : handle_(handle) {
        handle_ = std::move(service);
    }
    ~ServiceScope() { handle_ = nullptr; }
    std::shared_ptr<PrivilegedService>& handle_;
};

TEST(AppMoves, MoveAppFirstTakesTheFirstWayThatWorks) {
    RemovalWorld world;
    const fs::path trash = world.home.folder(".Trash");
    const std::string cancelled = "Abgebrochen: Beispiel bleibt installiert.";
    const std::string protectedText = "Die Sicherheitsregeln schützen Beispiel; die App bleibt installiert.";

    struct Case {
        const char* name;
        bool cleanerMoves;
        bool vanished;
        bool protectedApp;
        std::optional<CommandResult> helper; // substitute service's answer; nothing: no substitute
        std::optional<FinderTrash::Reply> finderRefuses;
        AppMove::Kind expected;
        std::string refusal;
        std::size_t helperJobs;
        std::size_t finderAsks;
    };
    const std::vector<Case> cases{
        {"cleaner moves it", true, false, false, CommandResult(0, ""), std::nullopt, AppMove::Kind::moved, "",
         0, 0},
        {"already gone", true, true, false, CommandResult(0, ""), std::nullopt, AppMove::Kind::gone, "", 0,
         0},
        {"protected", true, false, true, CommandResult(0, ""), std::nullopt, AppMove::Kind::refusal,
         protectedText, 0, 0},
        {"helper refuses, Finder moves", false, false, false, CommandResult(-1, "nein"), std::nullopt,
         AppMove::Kind::moved, "", 1, 1},
        {"no helper, Finder cancelled", false, false, false, std::nullopt,
         FinderTrash::Reply::error(FinderTrash::userCancelled, "User canceled."), AppMove::Kind::refusal,
         cancelled, 0, 1},
        {"no helper, Finder not allowed", false, false, false, std::nullopt,
         FinderTrash::Reply::error(FinderTrash::notPermitted, "x"), AppMove::Kind::refusal,
         FinderTrash::reason(FinderTrash::Reply::error(FinderTrash::notPermitted, "x"), "Beispiel"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = world.home.app("Applications", "Beispiel",
                                            c.protectedApp ? "com.apple.Safari" : "com.example.beispiel");
        const ScanItem item(CanonicalPath::of(app), 10);
        if (c.vanished) fs::remove_all(app);
        ScanContext context = world.context(c.cleanerMoves ? Cleaner::MoveToTrash{} : failingMove());
        const auto service = std::make_shared<RecordingService>(c.helper);
        if (c.helper) context.privilegedService = testing::forEveryBundle(service);
        ScriptedFinder finder{c.finderRefuses, trash, {}};
        context.askFinder = finder.ask();

        const AppMove move = AppMoves::moveAppFirst(context, item, "Beispiel");

        EXPECT_EQ(move.kind, c.expected);
        EXPECT_EQ(move.refusal, c.refusal);
        EXPECT_FALSE(move.ownerNote);
        EXPECT_EQ(service->jobs.size(), c.helperJobs);
        EXPECT_EQ(finder.asked.size(), c.finderAsks);
        if (c.expected == AppMove::Kind::moved) {
            ASSERT_TRUE(move.placement);
            EXPECT_FALSE(entryExists(item.url()));
            EXPECT_TRUE(entryExists(move.placement->url));
        }
        fs::remove_all(app);
    }
}

// The helper only helps with a bundle of another account; the job names the canonical path with
// every quote written as '\''.
TEST(AppMoves, LiveHelperIsAskedOnlyForABundleOfAnotherAccountAsRoot) {
    // Hands files to another account, which only root may do.
    KESTRANE_REQUIRE_ROOT();
    RemovalWorld world;
    const fs::path app = world.home.app("Applications", "Bob's", "com.example.bob");
    const ScanItem item(CanonicalPath::of(app), 1);
    ScanContext context = world.context(failingMove());
    const auto service = std::make_shared<RecordingService>(CommandResult(0, ""));
    std::shared_ptr<PrivilegedService> handle;
    context.privilegedService = handleOf(handle);

    {
        const ServiceScope scope(handle, service);
        EXPECT_FALSE(AppMoves::moveAppThroughHelper(context, item).moved);
        EXPECT_TRUE(service->jobs.empty()) << "the bundle is this user's own";
    }
    ASSERT_EQ(::lchown(app.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(AppMoves::moveAppThroughHelper(context, item).moved) << "no helper set";
    {
        const ServiceScope scope(handle, service);
        const AppMoves::HelperMove move = AppMoves::moveAppThroughHelper(context, item);
        EXPECT_FALSE(move.moved);
        EXPECT_TRUE(move.ownerLeftChanged);
        EXPECT_EQ(move.formerOwner, 65534u);
    }
    ASSERT_EQ(service->jobs.size(), 1u);
    const std::string uid = std::to_string(::getuid());
    const std::string path = item.url().string();
    EXPECT_EQ(service->jobs[0].request, PrivilegedRequest::ownApp(path, ::getuid(), *FileID::of(app)));
    const std::string quoted = path.substr(0, path.find('\'')) + "'\\''" + path.substr(path.find('\'') + 1);
    EXPECT_EQ(service->jobs[0].command, "/usr/bin/chown -h " + uid + " '" + quoted + "'");
}

// The helper changed the owner, the bundle still would not move and Finder failed too: the app
// stays, and the refusal says that its owner is now this user.
TEST(AppMoves, OwnerChangedButAppStayedIsReportedWithTheRefusalAsRoot) {
    // Hands files to another account, which only root may do.
    KESTRANE_REQUIRE_ROOT();
    RemovalWorld world;
    const fs::path app = world.home.app("Applications", "Fest", "com.example.fest");
    ASSERT_EQ(::lchown(app.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    ScanContext context = world.context(failingMove());
    context.privilegedService =
        testing::forEveryBundle(std::make_shared<RecordingService>(CommandResult(0, "")));
    ScriptedFinder finder{FinderTrash::Reply::noAnswer(), world.home.folder(".Trash"), {}};
    context.askFinder = finder.ask();
    const ScanItem item(CanonicalPath::of(app), 1);

    const AppMove move = AppMoves::moveAppFirst(context, item, "Fest");
    EXPECT_EQ(move.kind, AppMove::Kind::refusal);
    EXPECT_EQ(move.ownerNote, AppMoves::ownerLeftChangedNote("Fest", 65534));

    const CleanupResult result = ScanContextRemoval::remove(
        context,
        ScanContextRemoval::Request{
            .items = {item}, .area = AppArea::uninstaller, .subject = "Fest", .movingAppFirst = item.url()});
    EXPECT_EQ(result.appRefusal, move.refusal);
    EXPECT_EQ(result.notStopped, std::vector<std::string>{*move.ownerNote});
    EXPECT_FALSE(result.isClean());
    EXPECT_TRUE(entryExists(app));
}

// Reads one line (a JSON document) from a stream socket; nothing at its end.
std::optional<json> readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') return json::parse(line);
        line += c;
    }
    return std::nullopt;
}

void writeLine(int fd, const json& value) {
    const std::string text = value.dump() + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// An app replaced under its name since the listing: the move refuses it with the removal's text for
// a changed item, and neither way asks Finder, which would take whatever the path leads to now.
TEST(AppMoves, AnAppReplacedSinceItsListingIsRefusedAsChangedAndNeverHandedToFinder) {
    RemovalWorld world;
    const fs::path app =
        CanonicalPath::of(world.home.app("Applications", "Beispiel", "com.example.beispiel"));
    struct stat bundle {};
    struct stat folder {};
    ASSERT_EQ(::lstat(app.c_str(), &bundle), 0);
    ASSERT_EQ(::lstat(app.parent_path().c_str(), &folder), 0);
    const ScanItem listed = ScanItem(app, 10).withIdentity(ItemIdentity::of(bundle, folder));
    fs::rename(app, world.homePath / "Applications/aside");
    world.home.app("Applications", "Beispiel", "com.example.beispiel");
    ScanContext context = world.context();
    ScriptedFinder finder{std::nullopt, world.home.folder(".Trash"), {}};
    context.askFinder = finder.ask();
    const std::string changed = "„Beispiel.app“ konnte nicht in den Papierkorb gelegt werden: Das Objekt hat "
                                "sich seit dem Scan geändert.";

    EXPECT_EQ(AppMoves::moveAppFirst(context, listed, "Beispiel"), AppMove::refused(changed));
    EXPECT_EQ(AppMoves::trashThroughFinder(context, listed, "Beispiel"),
              FinderTrash::Outcome::failed(changed));
    EXPECT_TRUE(finder.asked.empty());
    EXPECT_TRUE(entryExists(app));
}

// The unprivileged app's road to the helper: each job goes to the root parent, which carries it
// out with the helper's own executor for the caller "nobody".
struct ForwardingService final : PrivilegedService {
    explicit ForwardingService(int parent) : fd(parent) {}
    std::optional<CommandResult> perform(const PrivilegedJob& job) override {
        writeLine(fd, json{{"job", job}});
        const auto answer = readLine(fd);
        if (!answer) return std::nullopt;
        return answer->get<CommandResult>();
    }
    int fd;
};

json summary(const CleanupResult& result) {
    json out{{"trashed", json::array()}, {"refused", json::array()}, {"failed", json::array()}};
    for (const ScanItem& item : result.trashed)
        out["trashed"].push_back(item.url().string());
    for (const ScanItem& item : result.refused)
        out["refused"].push_back(item.url().string());
    for (const FailedItem& item : result.failed)
        out["failed"].push_back(item.message);
    out["appRefusal"] = result.appRefusal.value_or("");
    out["notStopped"] = result.notStopped;
    return out;
}

// Runs `client` in a forked child that gave up root for nobody, its helper reached through
// `handle`: each job it sends is answered here, in the root parent, with `helper`'s result, and
// each report it writes with `report` comes to `onReport`. The child's exit status: 99 when it
// stayed root, 125 when `client` threw.
using Report = std::function<void(const json&)>;
int asNobodyBesideARootHelper(
    const std::function<void(const std::shared_ptr<PrivilegedService>& handle, const Report& report)>& client,
    const std::function<CommandResult(const PrivilegedJob&)>& helper, const Report& onReport) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(pair[0]);
        int status = 0;
        try {
            if (!testing::dropToNobody()) ::_exit(99);
            client(std::make_shared<ForwardingService>(pair[1]), [&](const json& report) {
                writeLine(pair[1], json{{"report", report}});
            });
        } catch (...) {
            status = 125;
        }
        ::_exit(status);
    }
    ::close(pair[1]);
    while (const auto line = readLine(pair[0])) {
        if (line->contains("report"))
            onReport(line->at("report"));
        else
            writeLine(pair[0], json(helper(line->at("job").get<PrivilegedJob>())));
    }
    ::close(pair[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// An uninstall as a user who is not root, over a fixture Applications folder: the user's own app
// goes at once, the root-owned app after the helper handed it over, the held app stays untouched.
TEST(AppMoves, AppFirstUninstallAsAUserMovesOwnAndRootOwnedAppsAndLeavesTheHeldOneAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    ASSERT_EQ(::geteuid(), 0u) << "needs root to play the helper beside an unprivileged app";
    const passwd& nobody = testing::nobody();
    RemovalWorld world;
    const fs::path applications = world.system.folder("Applications");
    const fs::path own = CanonicalPath::of(world.system.app("Applications", "Own", "com.example.own"));
    const fs::path rooted =
        CanonicalPath::of(world.system.app("Applications", "Rooted", "com.example.rooted"));
    const fs::path held = CanonicalPath::of(world.system.app("Applications", "Held", "com.example.held"));
    const FileID rootedEntry = *FileID::of(rooted);
    for (const auto& entry : fs::recursive_directory_iterator(world.system.root()))
        if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
    ::chmod(world.system.root().c_str(), 0755);
    ::chmod(applications.c_str(), 0777); // the admin users' shared Applications folder
    for (const fs::path& root : {own, world.home.root()}) {
        ::lchown(root.c_str(), nobody.pw_uid, nobody.pw_gid);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            ::lchown(entry.path().c_str(), nobody.pw_uid, nobody.pw_gid);
    }
    const fs::path dataHome = world.home.folder(".local/share");
    ::lchown(dataHome.c_str(), nobody.pw_uid, nobody.pw_gid);
    ::lchown(dataHome.parent_path().c_str(), nobody.pw_uid, nobody.pw_gid);

    std::vector<PrivilegedJob> jobs;
    std::vector<json> reports;
    PrivilegedExecutor executor(world.rootPath);
    const int status = asNobodyBesideARootHelper(
        [&](const std::shared_ptr<PrivilegedService>& handle, const Report& report) {
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            ScanContext context = world.context();
            context.privilegedService = handleOf(handle);
            const ScanContextRemoval::Request uninstall{.items = {ScanItem(rooted, 1), ScanItem(own, 2)},
                                                        .area = AppArea::uninstaller,
                                                        .subject = "Rooted",
                                                        .movingAppFirst = rooted};
            report(summary(ScanContextRemoval::remove(context, uninstall)));
            const ScanContextRemoval::Request keep{.items = {ScanItem(held, 3)},
                                                   .held = {ScanItem(held, 3)},
                                                   .area = AppArea::uninstaller,
                                                   .subject = "Held",
                                                   .movingAppFirst = held};
            report(summary(ScanContextRemoval::remove(context, keep)));
        },
        [&](const PrivilegedJob& job) {
            jobs.push_back(job);
            return executor.perform(job, nobody.pw_uid);
        },
        [&](const json& report) { reports.push_back(report); });
    ASSERT_EQ(status, 0) << "99: the child stayed root";

    ASSERT_EQ(jobs.size(), 1u) << "only the root-owned app needs the helper";
    EXPECT_EQ(jobs[0].request, PrivilegedRequest::ownApp(rooted.string(), nobody.pw_uid, rootedEntry));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["trashed"], (json{rooted.string(), own.string()})) << reports[0].dump();
    EXPECT_EQ(reports[0]["failed"], json::array());
    EXPECT_EQ(reports[0]["appRefusal"], "");
    EXPECT_FALSE(entryExists(rooted));
    EXPECT_FALSE(entryExists(own));
    EXPECT_TRUE(entryExists(dataHome / "Trash/files/Rooted.app"));
    EXPECT_TRUE(entryExists(dataHome / "Trash/files/Own.app"));

    EXPECT_EQ(reports[1]["refused"], json{held.string()});
    EXPECT_EQ(reports[1]["trashed"], json::array());
    struct stat info {};
    ASSERT_EQ(::lstat(held.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the held app keeps its owner";
}

// A finding in the user's own folder whose folder on the way keeps turning into a link to the
// system's Applications folder and back while the helper is asked, again and again, to hand the
// bundle over: the helper is only ever asked about the path the user confirmed, never about the
// place the link leads to, so no root-owned app changes owner and no run reports a hand-over.
TEST(AppMoves, HandOverThroughAFolderTurningIntoALinkNeverReachesARootOwnedAppAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const passwd& nobody = testing::nobody();
    RemovalWorld world;
    const fs::path applications = world.system.folder("Applications");
    const fs::path installed = world.system.app("Applications", "Victim", "com.example.victim");
    for (const auto& entry : fs::recursive_directory_iterator(world.system.root()))
        if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
    ::chmod(world.system.root().c_str(), 0755);
    // The user's own folder `f` holds a copy that root installed there, so the helper is asked
    // whichever way `f` leads; `g` is the user's link to the system's Applications folder.
    const fs::path copy = world.home.app("Desktop/f", "Victim", "com.example.victim");
    world.home.symlink("Desktop/g", applications);
    for (const auto& entry : fs::recursive_directory_iterator(world.home.root()))
        ::lchown(entry.path().c_str(), nobody.pw_uid, nobody.pw_gid);
    ::lchown(world.home.root().c_str(), nobody.pw_uid, nobody.pw_gid);
    for (const fs::path& bundle : {installed, copy}) {
        ::lchown(bundle.c_str(), 0, 0);
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
            ::lchown(entry.path().c_str(), 0, 0);
    }
    const fs::path desktop = world.homePath / "Desktop";
    const fs::path confirmed = desktop / "f" / "Victim.app";
    const int runs = 1000;

    const auto ownerOf = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
    };
    PrivilegedExecutor executor(world.rootPath);
    int reports = 0;
    int asked = 0;
    const int status = asNobodyBesideARootHelper(
        [&](const std::shared_ptr<PrivilegedService>& handle, const Report& report) {
            ScanContext context = world.context(failingMove());
            context.privilegedService = handleOf(handle);
            const testing::SwapLoop swapping(desktop / "f", desktop / "g");
            for (int run = 0; run < runs; ++run) {
                const AppMoves::HelperMove move =
                    AppMoves::moveAppThroughHelper(context, ScanItem(confirmed, 1));
                report(json{{"moved", move.moved.has_value()}, {"ownerLeftChanged", move.ownerLeftChanged}});
            }
        },
        [&](const PrivilegedJob& job) {
            ++asked;
            EXPECT_NE(job.request.ownApp(), nullptr);
            if (job.request.ownApp()) {
                EXPECT_EQ(job.request.ownApp()->path, confirmed.string()) << "the client resolved the path";
            }
            const CommandResult result = executor.perform(job, nobody.pw_uid);
            EXPECT_NE(result.exitCode, 0) << "run " << reports + 1 << ": handed over";
            EXPECT_EQ(ownerOf(installed), 0u) << "run " << reports + 1;
            return result;
        },
        [&](const json& report) {
            ++reports;
            EXPECT_EQ(report, (json{{"moved", false}, {"ownerLeftChanged", false}}))
                << "run " << reports << " reports a hand-over that never happened";
        });
    ASSERT_EQ(status, 0) << "99: the child stayed root";
    EXPECT_EQ(reports, runs);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(ownerOf(installed), 0u);
    // Wherever the swaps left the user's real folder, its copy keeps its owner too.
    const fs::path real = fs::is_symlink(desktop / "f") ? desktop / "g" : desktop / "f";
    EXPECT_EQ(ownerOf(real / "Victim.app"), 0u);
}

// An app chosen by hand (no listing met it) in the home's Applications folder, while another hand
// swaps that folder for a link to another account's shared folder holding an app of the same name
// and back, as fast as it can: the app folder is reached from the home without following a link,
// at the confirmation as at the move, so no run sends that account's app to the user's Trash.
TEST(AppMoves, AnAppFolderSwappedForALinkInATightLoopNeverSendsAnotherAccountsAppToTheTrashAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    const passwd& nobody = testing::nobody();
    RemovalWorld world;
    const fs::path applications = world.home.folder("Applications");
    const fs::path link = world.homePath / "Applications-link";
    const fs::path dataHome = world.home.folder(".local/share");
    for (const auto& entry : fs::recursive_directory_iterator(world.home.root()))
        ::lchown(entry.path().c_str(), nobody.pw_uid, nobody.pw_gid);
    ::lchown(world.home.root().c_str(), nobody.pw_uid, nobody.pw_gid);
    // Root's shared folder and its app, both open to everyone: only the removal's checks stop a move.
    const fs::path shared = world.system.folder("Shared");
    const fs::path theirs = world.system.folder("Shared/Foo.app");
    for (const fs::path& open : {world.system.root(), shared, theirs})
        ::chmod(open.c_str(), 0777);
    fs::create_directory_symlink(shared, link);

    const auto status = testing::runAsNobody([&] {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ScanContext context = world.context();
        context.history = nullptr;
        // The real folder, held: whichever name it has at a moment, the user's app is made in it.
        const int real = ::open(applications.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (real < 0) return 5;
        testing::SwapLoop swapping(applications, link);
        int moved = 0;
        bool foreignMoved = false;
        for (int run = 0; run < 300 && !foreignMoved; ++run) {
            if (::mkdirat(real, "Foo.app", 0755) != 0 && errno != EEXIST) return 6;
            const ScanContextRemoval::Request request{.items = {ScanItem(applications / "Foo.app", 1)},
                                                      .area = AppArea::uninstaller};
            if (!ScanContextRemoval::remove(context, request).trashed.empty()) ++moved;
            foreignMoved = !entryExists(theirs);
        }
        swapping.stop();
        ::close(real);
        if (foreignMoved) return 2;
        return moved > 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "2: another account's app went to the Trash, 4: no run moved the user's own";
    EXPECT_TRUE(entryExists(theirs));
}

} // namespace
} // namespace kestrane

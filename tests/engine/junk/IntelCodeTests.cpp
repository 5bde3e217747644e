/*
 * Runs the removal of Intel slices from universal apps against fixture bundles in a temporary
 * home, from the question whether an app is offered up to the finished swap. The refusal check
 * decides on a single app, the scanner lists the apps that pass with the sizes the planner works
 * out, and the remover thins a copy, checks it, trashes the app and moves the copy into its place.
 * Answers about signatures, developer teams, Gatekeeper and running processes come from
 * replaceable functions in the context or on the remover, so a test can change one of them and
 * compare the resulting refusal or German message. The tests touch real files, extended attributes
 * and, in one case, a real child process.
 */
#include "engine/history/CleanupHistory.h"
#include "engine/junk/IntelCode.h"
#include "engine/junk/IntelCodeRemover.h"
#include "engine/maintenance/MachOFat.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/FixtureContext.h"
#include "tests/fixtures/IntelAppFixture.h"
#include "tests/fixtures/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testing::IntelAppFixture;
using testing::readText;
using testing::TempDir;
using Kind = IntelCodeChecks::Verification::Kind;

// A fixture home with an app folder, over a Mac with Apple silicon whose signatures hold and
// whose apps carry a Developer ID.
struct IntelHome {
    // Members are initialised in the order they are declared: apps needs root, and context needs
    // both. They are destroyed in reverse, so the folder outlives the context that points into it.
    TempDir root{"intel home"};
    fs::path apps = root / "Applications";
    ScanContext context = made(root, apps);

    // Static because it runs while the context member is still being initialised; it may use only
    // what is passed in.
    static ScanContext made(const TempDir& root, const fs::path& apps) {
        fs::create_directories(apps);
        ScanContext context = testing::fixtureContext(
            {.home = root.path(), .appFolders = {apps}, .systemRoot = root / "system"});
        // The record and the Trash both lie below the temporary root, so trashing an app here
        // stays inside the fixture and each test starts with its own history.
        context.history = CleanupHistory::at(root / "history.json", root / ".local/share/Trash");
        // Each yes-or-no answer here is the accepting one, so a test that expects a refusal has to
        // change only the answer it is about. The bookmark resolver is the exception among these
        // fields: it is taken from the live implementation.
        context.intelCodeMac = IntelCodeMac{
            .isAppleSilicon = true,
            .developerTeam = [](const fs::path&) { return std::optional<std::string>("ABCDE12345"); },
            .verify =
                [](const fs::path&) {
                    return IntelCodeChecks::Verification{Kind::valid, {}};
                },
            .teamID = [](const fs::path&) { return std::optional<std::string>("ABCDE12345"); },
            .gatekeeperAccepts = [](const fs::path&) { return true; },
            .resolveBookmark = RosettaPreference::liveResolver()};
        return context;
    }

    IntelCodeScanner scanner() const { return IntelCodeScanner::from(context); }
    // Folds both outcomes into one string: the name of the refusal, or "offered" when there is
    // none. The context is read on each call, so an edit to it counts from the next call on.
    std::string refusal(const fs::path& app) const {
        return IntelCode::refusal(app, context).value_or("offered");
    }
};

// Good.app is the control that passes. The apps after it each differ from it in one respect, so
// the refusal can be traced to that difference.
TEST(IntelCodeTests, OnlyAppsThatPassEveryRuleAreOffered) {
    IntelHome home;
    const fs::path& apps = home.apps;
    IntelAppFixture::app(apps / "Good.app", "com.example.good", "Good");
    EXPECT_EQ(home.refusal(apps / "Good.app"), "offered");

    IntelAppFixture::app(apps / "Store.app", "com.example.store", "Store");
    IntelAppFixture::file(apps / "Store.app/Contents/_MASReceipt/receipt", "r");
    // The identifier is in mixed case and is still taken for Apple's. The next app,
    // com.applex.tool, is offered, so the match has to include the dot after "apple" and not just
    // the letters.
    IntelAppFixture::app(apps / "Mail.app", "COM.Apple.mail", "Mail");
    IntelAppFixture::app(apps / "Applex.app", "com.applex.tool", "Applex");
    IntelAppFixture::app(apps / "Own.app", "APP.kestrane.Kestrane.helper", "Own");
    IntelAppFixture::app(apps / "Native.app", "com.example.native", "Native");
    // Overwrites the main executable with one for Apple silicon alone, which leaves nothing to
    // remove.
    IntelAppFixture::file(apps / "Native.app/Contents/MacOS/Native", IntelAppFixture::armImage());
    IntelAppFixture::app(apps / "Legacy.app", "com.example.legacy", "Legacy");
    // The main executable stays universal, yet one plug-in that exists for Intel alone is enough
    // to refuse the whole app.
    IntelAppFixture::file(apps / "Legacy.app/Contents/PlugIns/old.plugin/Contents/MacOS/old",
                          IntelAppFixture::intelOnly());
    // The property list names an executable but no bundle identifier, so the app counts as
    // unreadable.
    IntelAppFixture::info(apps / "NoID.app/Contents/Info.plist", {{"CFBundleExecutable", "x"}});
    // The target is the app that was offered above, so it is the link itself that leads to the
    // refusal.
    fs::create_symlink(apps / "Good.app", apps / "Linked.app");
    IntelAppFixture::app(apps / "Rosetta.app", "com.example.rosetta", "Rosetta");
    // The preference is looked up by bundle identifier: an entry that lists x86_64 for
    // com.example.rosetta refuses that app and leaves Good.app alone.
    fs::create_directories(home.root / "Library/Preferences/com.apple.LaunchServices");
    std::ofstream(home.root / "Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Architectures for arm64</key><dict>"
           "<key>com.example.rosetta</key><array><string>x86_64</string></array></dict></dict></plist>";
    // Only the property list changes its owner. One file of another user inside the bundle is
    // enough for notOwned.
    IntelAppFixture::app(apps / "Rooted.app", "com.example.rooted", "Rooted");
    ::chown((apps / "Rooted.app/Contents/Info.plist").c_str(), 4321, 4321);

    const std::vector<std::pair<const char*, const char*>> expected{
        {"Store.app", "appStore"},  {"Mail.app", "apple"},         {"Applex.app", "offered"},
        {"Own.app", "ownApp"},      {"Native.app", "noIntelCode"}, {"Legacy.app", "usesIntelOnlyCode"},
        {"NoID.app", "unreadable"}, {"Linked.app", "unreadable"},  {"Rosetta.app", "prefersRosetta"},
        {"Rooted.app", "notOwned"},
    };
    for (const auto& [app, refusal] : expected)
        EXPECT_EQ(home.refusal(apps / app), refusal) << app;

    // Without a Developer ID, or on a Mac without Apple silicon.
    home.context.intelCodeMac.edit().developerTeam = [](const fs::path&) { return std::nullopt; };
    // Good.app was offered at the start with the same files, so the missing team is what changed
    // the answer.
    EXPECT_EQ(home.refusal(apps / "Good.app"), "notDeveloperID");
    // The team is still missing at this point, and the answer is notAppleSilicon: the check of the
    // Mac is reported ahead of the one for the developer.
    home.context.intelCodeMac.edit().isAppleSilicon = false;
    EXPECT_EQ(home.refusal(apps / "Good.app"), "notAppleSilicon");
    // The scanner is built anew from the edited context, and the same condition empties the whole
    // list.
    EXPECT_TRUE(home.scanner().scan().items.empty());
    // This machine's own answer: no Developer ID without the Mac's signing services.
    home.context.intelCodeMac = IntelCodeMac::live();
    // Compared with "not offered" because the exact refusal depends on the machine that runs the
    // test.
    EXPECT_NE(home.refusal(apps / "Good.app"), "offered");
}

TEST(IntelCodeTests, ARunningAppOrAnUnreadableProcessListIsNeverOffered) {
    IntelHome home;
    IntelAppFixture::app(home.apps / "Busy.app", "com.example.busy", "Busy");
    // The process runs a helper inside the bundle and not the app's main executable, so the app
    // has to count as running for any program below its folder.
    const fs::path helper = home.apps / "Busy.app/Contents/Helpers/sleeper";
    IntelAppFixture::file(helper, readText("/bin/sleep"));
    const pid_t pid = ::fork();
    // The child calls nothing but exec and _exit. A normal exit would run the test program's own
    // cleanup a second time in the forked copy.
    if (pid == 0) {
        ::execl(helper.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork gives -1, and kill with -1 would signal every process this user may signal, so
    // the test has to stop here.
    ASSERT_GT(pid, 0);
    // Between fork and exec the child still shows the test program's path, so the first reads may
    // not see the helper. The loop waits up to 500 times 10 ms, 5 seconds, well within the 30
    // seconds the helper sleeps.
    for (int i = 0; i < 500 && home.refusal(home.apps / "Busy.app") != "running"; ++i)
        ::usleep(10000);
    EXPECT_EQ(home.refusal(home.apps / "Busy.app"), "running");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // The helper has been killed and reaped by now, so nothing of Busy.app runs any more. The
    // refusal below comes from the missing process list alone: unknown counts as running.
    IntelCodeScanner scanner = home.scanner();
    EXPECT_EQ(std::get<IntelCodeRefusal>(scanner.assess(home.apps / "Busy.app", std::nullopt)),
              IntelCodeRefusal::running);
}

// The apps are created in the order B, A, C and dated so that neither that order nor the plain
// alphabet matches the expected one.
TEST(IntelCodeTests, TheCategoryListsOldestFirstWithNotesAndTexts) {
    IntelHome home;
    for (const char* name : {"B", "A", "C"})
        IntelAppFixture::app(home.apps / (std::string(name) + ".app"), std::string("com.example.") + name,
                             name);
    // Sets both times of the property list, whose modification date is the one the list sorts by
    // and the note shows. It has to run after the app is written, since writing would renew the
    // date.
    const auto stamp = [&](const char* app, std::time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, (home.apps / app / "Contents/Info.plist").c_str(), times, 0);
    };
    stamp("A.app", 1700000000); // 2023
    stamp("B.app", 1560000000); // 2019
    stamp("C.app", 1560000000);
    const ScanCategory category = home.scanner().scan();
    EXPECT_EQ(category.id(), "intelCode");
    EXPECT_EQ(category.title(), "Intel-Code in Apps");
    EXPECT_FALSE(category.selectedByDefault());
    EXPECT_TRUE(category.warning()->starts_with("Jede App kommt vor dem Ändern als Kopie auf den Prüfstand"));
    ASSERT_EQ(category.items.size(), 3u);
    // B and C share a date and are expected in name order; A, the most recently updated, comes
    // last.
    EXPECT_EQ(category.items[0].url(), home.apps / "B.app");
    EXPECT_EQ(category.items[1].url(), home.apps / "C.app");
    EXPECT_EQ(category.items[2].url(), home.apps / "A.app");
    // The offered size is what the planner says the file frees, not the size of the app. Looking
    // at the first file suffices because the note below counts just one.
    const auto plan = IntelCodePlanner(home.apps / "A.app").plan();
    EXPECT_EQ(category.items[2].size(), plan.files[0].freed);
    EXPECT_EQ(*category.items[2].note(),
              "1 Dateien mit Intel-Code, zuletzt aktualisiert am " +
                  IntelCode::abbreviatedDate(ScanItem::Date(std::chrono::seconds(1700000000))));
    // The moment is 14 November 2023, 22:13 UTC, which is already the 15th in zones further east.
    // Only month and year are compared, so the test holds in either.
    EXPECT_TRUE(IntelCode::abbreviatedDate(ScanItem::Date(std::chrono::seconds(1700000000)))
                    .ends_with(". Nov. 2023"));

    // 4000 bytes read as 4 kB, so the units are decimal. An item without a note gets no
    // parentheses, and a size of zero is still spelled out.
    EXPECT_EQ(
        IntelCode::confirmationText({ScanItem("/A/Tool.app", 4000, std::nullopt, "2 Dateien mit Intel-Code"),
                                     ScanItem("/A/Other.app", 0)}),
        "Tool (2 Dateien mit Intel-Code): 4 kB Intel-Code werden entfernt, die App bleibt erhalten. "
        "Other: 0 Byte Intel-Code werden entfernt, die App bleibt erhalten.");
    // The two results fit an order in which .dev is taken off the end first and .mas second, each
    // once. With .mas.dev both go; with .dev.mas the end is not .dev, so only .mas goes and .dev
    // remains.
    EXPECT_EQ(IntelCode::ownBundleID("app.kestrane.Kestrane.mas.dev"), "app.kestrane.Kestrane");
    EXPECT_EQ(IntelCode::ownBundleID("app.kestrane.Kestrane.dev.mas"), "app.kestrane.Kestrane.dev");
    EXPECT_EQ(IntelCode::ownBundleID(std::nullopt), "app.kestrane.Kestrane");
}

// A signed-looking app with a universal main executable, a versioned framework (64-bit table)
// and a nested helper app with its own seal.
fs::path richApp(const fs::path& apps) {
    const fs::path app = apps / "Rich.app";
    IntelAppFixture::app(app, "com.example.rich", "Rich");
    IntelAppFixture::framework(app / "Contents/Frameworks/Kit.framework", "Kit");
    IntelAppFixture::app(app / "Contents/Helpers/Help.app", "com.example.rich.help", "Help");
    // The outer seal names the two nested bundles by their paths below Contents, so it is written
    // after both exist.
    IntelAppFixture::seal(app / "Contents", {"Frameworks/Kit.framework", "Helpers/Help.app"});
    return app;
}

TEST(IntelCodeTests, RemovalSwapsInAThinnedCopyAndTrashesTheAppOnce) {
    IntelHome home;
    const fs::path app = richApp(home.apps);
    // The main executable is given traits that a careless copy loses: an extended attribute, an
    // unusual mode and a time with a fraction of a second. The attribute names start with "user."
    // because that is the namespace Linux opens to ordinary programs.
    const fs::path main = app / "Contents/MacOS/Rich";
    ::setxattr(main.c_str(), "user.com.apple.quarantine", "q", 1, 0);
    // The 42 nanoseconds tell a full copy of the time from one cut to whole seconds. The attribute
    // and mode changes that follow leave the modification time alone.
    const timespec times[2] = {{1500000000, 0}, {1500000000, 42}};
    ::utimensat(AT_FDCWD, main.c_str(), times, 0);
    ::chmod(main.c_str(), 0750);
    // The strict check refuses Finder information until it is set aside; the swapped-in app has it back.
    const std::string finderInfo(32, '\x07');
    ::setxattr(main.c_str(), "user.com.apple.FinderInfo", finderInfo.data(), finderInfo.size(), 0);
    home.context.intelCodeMac.edit().verify = [](const fs::path& copy) {
        // With no buffer and size 0 the call returns the attribute's length, or -1 when it is
        // absent, so a positive value means it is there.
        const bool detritus =
            ::getxattr((copy / "Contents/MacOS/Rich").c_str(), "user.com.apple.FinderInfo", nullptr, 0) > 0;
        return IntelCodeChecks::Verification{detritus ? Kind::detritus : Kind::valid, {}};
    };
    // Planned before the removal, while the universal files are still in place: the main
    // executable, the framework's binary and the helper's.
    const auto plan = IntelCodePlanner(app).plan();
    ASSERT_EQ(plan.files.size(), 3u);
    std::map<std::string, std::string> slices;
    // Keeps the bytes of the slice that is to remain in each file. They must be read now, because
    // the same paths hold the thinned files afterwards.
    for (const auto& file : plan.files)
        slices[file.path] = readText(app / file.path).substr(file.slice.offset, file.slice.size);

    const ScanCategory category = home.scanner().scan();
    ASSERT_EQ(category.items.size(), 1u);
    const CleanupResult result = IntelCode::finder().perform(home.context, category.items);
    // The message is streamed only if the check fails, and then the list has a first element to
    // read.
    EXPECT_TRUE(result.failed.empty()) << result.failed[0].message;
    ASSERT_EQ(result.trashed.size(), 1u);
    EXPECT_EQ(result.trashed[0].url(), app);
    // Each file is the bare slice, not a universal file with one entry left. Comparing inside
    // EXPECT_TRUE keeps a failure from printing whole binaries.
    for (const auto& [path, slice] : slices)
        EXPECT_TRUE(readText(app / path) == slice) << path;
    struct stat info {};
    ASSERT_EQ(::lstat(main.c_str(), &info), 0);
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(info.st_mtim.tv_nsec, 42);
    EXPECT_EQ(::getxattr(main.c_str(), "user.com.apple.quarantine", nullptr, 0), 1);
    // All 32 bytes are back, although the verification above accepts a copy only without them.
    EXPECT_EQ(::getxattr(main.c_str(), "user.com.apple.FinderInfo", nullptr, 0), 32);
    EXPECT_TRUE(fs::is_symlink(app / "Contents/Frameworks/Kit.framework/Versions/Current"));
    // The untouched app lies in the Trash, recorded once; nothing is left beside the app.
    const auto place = result.trashLocations.at(app).url;
    // Equal plans mean that the trashed app still has the same files with the same slices at the
    // same offsets.
    EXPECT_EQ(IntelCodePlanner(place).plan(), plan);
    const auto entries = home.context.history->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subject, "Intel-Code entfernt: Rich");
    // The iterator lists hidden entries too, so a count of one rules out a leftover working copy
    // under any name.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.apps), fs::directory_iterator()), 1);
    // The new app offers nothing more to remove, so a second run would find no work in it.
    EXPECT_TRUE(IntelCodePlanner(app).plan().files.empty());
}

TEST(IntelCodeTests, AnAppThatChangesOrStartsAfterItsCopyIsNeitherTrashedNorRecorded) {
    IntelHome home;
    const fs::path app = richApp(home.apps);
    const std::string before = readText(app / "Contents/MacOS/Rich");
    IntelCodeRemover remover(home.context);
    const ScanItem item(app, 1);

    // The hook runs once the copy has been thinned and before the swap. One extra file in the
    // original is enough to stop the swap, since the copy no longer matches it.
    remover.afterThinning = [&](const fs::path&) { std::ofstream(app / "Contents/new") << "x"; };
    CleanupResult result = remover.remove(item, home.context);
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].message, "Die App hat sich seit dem Scan geändert; sie bleibt unverändert.");

    remover.afterThinning = {};
    int reads = 0;
    // The first read finds nothing running and lets the work begin; each later read reports the
    // app's own executable. The refusal therefore shows that the list is read again after the copy
    // has been made.
    remover.scanner.runningPaths = [&]() -> std::optional<std::vector<std::string>> {
        if (++reads == 1) return std::vector<std::string>{};
        return std::vector<std::string>{(app / "Contents/MacOS/Rich").string()};
    };
    result = remover.remove(item, home.context);
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].message, "Die App läuft; sie bleibt unverändert.");

    // The result is that of the second run, while the file, the history and the folder count speak
    // for both runs together.
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_TRUE(readText(app / "Contents/MacOS/Rich") == before);
    EXPECT_TRUE(home.context.history->entries().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(home.apps), fs::directory_iterator()), 1);
}

TEST(IntelCodeTests, PreparationRefusesWhatItCannotProve) {
    IntelHome home;
    const fs::path app = richApp(home.apps);
    IntelCodeRemover remover(home.context);
    // Expects a refusal: if preparation succeeded, reading the text from the variant would throw
    // and fail the test. It also checks that a refused copy has been cleared away from beside the
    // app.
    const auto message = [&] {
        const auto prepared = remover.prepare(app);
        EXPECT_EQ(std::distance(fs::directory_iterator(home.apps), fs::directory_iterator()), 1);
        return std::get<std::string>(prepared);
    };
    remover.verify = [](const fs::path&) { return IntelCodeChecks::Verification{Kind::invalid, "bad"}; };
    EXPECT_EQ(message(), "Die Signatur der App war schon vorher ungültig; sie bleibt unverändert.");
    // The first call judges the app and the second its copy. The answer that leftover Finder data
    // gets is not accepted for the finished copy.
    int verified = 0;
    remover.verify = [&](const fs::path&) {
        return IntelCodeChecks::Verification{++verified == 1 ? Kind::valid : Kind::detritus, {}};
    };
    EXPECT_EQ(message(), "Die Signatur der Kopie ist ungültig; die App bleibt unverändert.");
    // The replaced answers stay in force for the cases below. Each check is set to pass before the
    // next one is made to fail, so the cases follow the order in which preparation asks.
    remover.verify = [](const fs::path&) { return IntelCodeChecks::Verification{Kind::valid, {}}; };
    int teams = 0;
    remover.teamID = [&](const fs::path&) { return std::optional<std::string>(++teams == 1 ? "A" : "B"); };
    EXPECT_EQ(message(), "Die Kopie ist von einem anderen Entwickler signiert; die App bleibt unverändert.");
    // No team on either side counts as the same team, so preparation gets as far as asking
    // Gatekeeper.
    remover.teamID = [](const fs::path&) { return std::nullopt; };
    remover.gatekeeperAccepts = [](const fs::path&) { return false; };
    EXPECT_EQ(message(), "Gatekeeper lehnt die Kopie ab; die App bleibt unverändert.");
    remover.gatekeeperAccepts = [](const fs::path&) { return true; };
    // A planned file of the copy swapped for a link, or for a file with other slices.
    remover.beforeThinning = [](const fs::path& copy) {
        fs::remove(copy / "Contents/MacOS/Rich");
        // The link is relative to Contents/MacOS and leads to a universal file inside the same
        // copy. The path still opens, so being a link is what refuses it.
        fs::create_symlink("../Helpers/Help.app/Contents/MacOS/Help", copy / "Contents/MacOS/Rich");
    };
    EXPECT_EQ(message(), "Eine Datei der Kopie liegt hinter einem Link; die App bleibt unverändert.");
    remover.beforeThinning = [](const fs::path& copy) {
        IntelAppFixture::file(copy / "Contents/MacOS/Rich", IntelAppFixture::universal(false, 3100));
    };
    EXPECT_EQ(message(), "Die App hat sich seit dem Scan geändert; sie bleibt unverändert.");
    remover.beforeThinning = {};
    // Swaps the executable after thinning, so only a last look at the finished copy can find the
    // Intel code.
    remover.afterThinning = [](const fs::path& copy) {
        IntelAppFixture::file(copy / "Contents/MacOS/Rich", IntelAppFixture::intelOnly());
    };
    EXPECT_EQ(message(), "Die Kopie enthält nicht nur Code für Apple-Chips; die App bleibt unverändert.");
    // Called directly with the error number, so no full volume is needed.
    EXPECT_EQ(IntelCodeRemover::folderFailure(ENOSPC),
              "Auf dem Volume der App ist nicht genug Platz für die Kopie; die App bleibt unverändert.");
}

TEST(IntelCodeTests, ASwapThatFailsPutsTheAppBackOrNamesWhereTheCopyLies) {
    IntelHome home;
    const fs::path app = richApp(home.apps);
    const std::string before = readText(app / "Contents/MacOS/Rich");
    IntelCodeRemover remover(home.context);
    // Kept so that the replacements below can fail one move and pass the others on.
    const auto realMove = remover.move;

    // The copy cannot take the app's place: the app comes back from the Trash, the record goes.
    int moves = 0;
    // A move answers with an error number, 0 for success. The first call is the one that puts the
    // copy in place, as the message shows, and it fails; later calls really move.
    remover.move = [&](const fs::path& from, const fs::path& to) {
        return ++moves == 1 ? EXDEV : realMove(from, to);
    };
    CleanupResult result = remover.remove(ScanItem(app, 1), home.context);
    ASSERT_EQ(result.failed.size(), 1u);
    // Only the two ends are compared, because the words in the parentheses come from the system's
    // error text.
    EXPECT_TRUE(
        result.failed[0].message.starts_with("Die geprüfte Kopie ließ sich nicht an ihren Platz legen ("));
    EXPECT_TRUE(result.failed[0].message.ends_with("); die App blieb unverändert."));
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_TRUE(readText(app / "Contents/MacOS/Rich") == before);
    EXPECT_TRUE(home.context.history->entries().empty());

    // Something took the app's place meanwhile: the copy lies beside it, the app stays in the Trash.
    remover.move = [&](const fs::path& from, const fs::path& to) {
        // An empty folder appears at the app's path just before the real move. A plain rename
        // could replace an empty folder, so the failure shows that the move refuses a target that
        // exists.
        if (to == app) fs::create_directory(app);
        return realMove(from, to);
    };
    result = remover.remove(ScanItem(app, 1), home.context);
    ASSERT_EQ(result.failed.size(), 1u);
    // Cuts the message after the system's error text, which differs between machines.
    EXPECT_EQ(result.failed[0].message.substr(result.failed[0].message.find(");")),
              "); sie liegt als Rich ohne Intel-Code.app daneben, die bisherige Fassung im Papierkorb.");
    EXPECT_TRUE(IntelCodePlanner(home.apps / "Rich ohne Intel-Code.app").plan().files.empty());
    // The app stays in the Trash this time, so its record has to stay too.
    EXPECT_EQ(home.context.history->entries().size(), 1u);
}

} // namespace
} // namespace kestrane

/*
 * Builds privileged jobs from a request and a command text, has PrivilegedJob::verifiedCommand
 * judge them as root, and compares the verdict with the expected command or the German refusal.
 * The tests lay out files in the fixture's tree, and requests carry the identities that files had
 * when the request was built, so tree changes between building and judging matter. Modes and
 * owners meant to be refused are set after tighten(), where that is called, so nothing it does can
 * undo them. Accepted commands are only compared as text; the one shell started here runs a printf
 * probe.
 */
#include "engine/foundation/SystemChange.h"
#include "engine/maintenance/MaintenanceBatch.h"
#include "engine/maintenance/MaintenanceCatalog.h"
#include "engine/privileged/AppOwnership.h"
#include "engine/privileged/PrivilegedJob.h"
#include "engine/privileged/PrivilegedRemover.h"
#include "tests/engine/privileged/PrivilegedFixture.h"
#include "tests/fixtures/FileText.h"
#include "tests/fixtures/PropertyListBytesFixture.h"
#include "tests/fixtures/RemadeFile.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using kestrane::FileID;
using kestrane::JobExpectation;
using kestrane::LaunchDomain;
using kestrane::MaintenanceBatch;
using kestrane::MaintenanceCatalog;
using kestrane::PrivilegedJob;
using kestrane::PrivilegedRemover;
using kestrane::PrivilegedRequest;
using kestrane::SystemChange;
using kestrane::testing::nobodyId;
using kestrane::testing::PrivilegedRoot;
using Kind = kestrane::SystemSafetyPolicy::Kind;
using JobRefusal = PrivilegedJob::Refusal;

namespace {

// gtest constructs a new object, and with it a new PrivilegedRoot, for each test, so owners and
// modes changed through `fixture` in one test are not carried over by this member. Helpers that
// judge jobs are const and leave the tree to the test bodies.
class PrivilegedVerifierTest : public ::testing::Test {
protected:
    // Giving folders to another user with chown needs root, so the requirement sits ahead of each
    // test body. The `fixture` member is already constructed when this runs.
    void SetUp() override { KESTRANE_REQUIRE_ROOT(); }

    // The tree's root is handed in as the root to judge against, which is why expected paths are
    // built with fixture.path() and not written as plain /Library paths.
    PrivilegedJob::Verdict verify(const PrivilegedJob& job) const {
        return job.verifiedCommand(fixture.tree.root(), fixture.trusted);
    }

    // The refusal's text, or a note that the job passed.
    std::string refusalText(const PrivilegedJob& job) const {
        // Folds both arms of the verdict into one string, so a single EXPECT_EQ can expect either
        // outcome. The "passed: " prefix keeps a command from being mistaken for a refusal and
        // shows it when a job passes unexpectedly.
        const auto verdict = verify(job);
        if (const auto* refusal = std::get_if<JobRefusal>(&verdict)) return refusal->text();
        return "passed: " + std::get<std::string>(verdict);
    }

    // A removal job whose command is the text the app would show for these paths.
    PrivilegedJob removal(std::vector<std::string> paths, std::map<std::string, SystemChange> stops = {},
                          Kind kind = Kind::junk) const {
        // Keeps the order of `paths`: {b, a} gives /bin/rm -rf -- 'b' 'a', and an empty list
        // leaves the bare prefix. The `--` ends rm's options, so a path beginning with a dash
        // stays a path. Stops are not written into this text; a job with a valid stop needs its
        // command supplied separately.
        std::string command = "/bin/rm -rf --";
        for (const auto& path : paths)
            command += " " + PrivilegedRemover::quoted(path);
        // Must be read before `paths` is moved from. Calling identities() inside the argument list
        // would leave the order of evaluation open, and it could then see an emptied vector.
        auto confirmed = identities(paths);
        return PrivilegedJob(
            PrivilegedRequest::removal(kind, std::move(paths), std::move(confirmed), std::move(stops)),
            command);
    }

    // The entries at `paths` now, as the app reads them when a removal starts.
    static std::vector<std::optional<FileID>> identities(const std::vector<std::string>& paths) {
        // Holds one slot per path in the same order. FileID::of gives an optional, so a path
        // without an identity still keeps its place and the two lists stay equally long.
        std::vector<std::optional<FileID>> found;
        for (const auto& path : paths)
            found.push_back(FileID::of(path));
        return found;
    }

    // A hand-over of the bundle at `path` as it lies there now.
    static PrivilegedRequest ownApp(const std::string& path, std::uint32_t uid) {
        // The request takes a plain FileID, so a default one fills in when the path yields none.
        // That way a job for an unusual path can still be built and judged.
        return PrivilegedRequest::ownApp(path, uid, FileID::of(path).value_or(FileID{}));
    }

    // The sentences are spelled out here rather than fetched from the engine, so a wording changed
    // there has to be changed here as well.
    static std::string notAllowed(const std::string& path) {
        return "Der Helfer entfernt " + path + " nicht: Der Ort steht nicht auf der Freigabeliste.";
    }
    // Names the item that was to be changed, not the folder at fault: for
    // Library/Caches/shared/data the text names data although shared carries the loose mode.
    static std::string unsafePath(const std::string& path) {
        return "Der Helfer ändert " + path +
               " nicht: Ein Ordner auf dem Weg dorthin gehört nicht dem System oder ist ein Link.";
    }
    // Takes a label, not a path. Besides macOS's own labels, the tests expect it when the property
    // list is missing, cannot be read or names a different label.
    static std::string protectedLabel(const std::string& label) {
        return "Der Helfer ändert " + label + " nicht: Die Kennung gehört zu macOS oder ist nicht eindeutig.";
    }
    // Expected when an identity was supplied but belongs to another entry than the one at the
    // path; a request without any identity gets withoutIdentities instead.
    static std::string notConfirmed(const std::string& path) {
        return "Der Helfer ändert " + path + " nicht: Dort liegt nicht mehr, was du bestätigt hast.";
    }
    static constexpr const char* notAdmin =
        "Der Helfer führt nur Schritte aus, die Administratorrechte brauchen.";
    // Expected where the request itself is acceptable and only the accompanying text differs, even
    // by a single blank.
    static constexpr const char* notThisCommand =
        "Nicht ausgeführt: Der Befehl entspricht nicht dem, den die Bestätigung gezeigt hat.";
    // Stands for more than an empty list of paths or tasks: a stop keyed by a path that is not
    // being removed is answered with it too.
    static constexpr const char* empty = "Der Auftrag an den Helfer war leer.";
    // A request that decoded but leaves out which entries the scan met: not an empty one.
    static constexpr const char* withoutIdentities =
        "Der Helfer ändert nichts: Der Auftrag nennt Objekte ohne die Kennung, die der Scan gesehen hat.";

    PrivilegedRoot fixture;
};

// --- removal -------------------------------------------------------------------------------------

TEST_F(PrivilegedVerifierTest, RemovalPassesWithTheRebuiltTextAsRoot) {
    const std::string a = fixture.path("Library/Caches/com.example.app");
    const std::string b = fixture.path("Library/Logs/ExampleVendor");
    // The paths go in against alphabetical order, Logs before Caches, so a rebuilt command that
    // sorted them would fail the comparison below.
    const auto verdict = verify(removal({b, a}));
    // gtest evaluates the streamed message only when the assertion fails, so std::get<JobRefusal>
    // is not reached with a string in the variant, where it would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(verdict)) << std::get<JobRefusal>(verdict).text();
    EXPECT_EQ(std::get<std::string>(verdict), "/bin/rm -rf -- '" + b + "' '" + a + "'");
}

TEST_F(PrivilegedVerifierTest, RemovalRefusalsCarryTheirDesignedTextsAsRoot) {
    fixture.tree.folder("Library/Caches/shared/data");
    fixture.tree.folder("Library/Caches/sticky/data");
    fixture.tree.folder("Library/Caches/foreign/data");
    // The modes set next differ in one decisive bit: 0775 lets the group replace entries, while
    // 01777 lets everyone write but, through the sticky bit, keeps users from deleting or renaming
    // what others own.
    fixture.tighten();
    ::chmod(fixture.path("Library/Caches/shared").c_str(), 0775);
    ::chmod(fixture.path("Library/Caches/sticky").c_str(), 01777);
    ASSERT_EQ(::chown(fixture.path("Library/Caches/foreign").c_str(), nobodyId, nobodyId), 0);
    kestrane::testing::MacTree outside;
    outside.folder("escape");
    // The link's target lies in a second tree, so the path starts under Library/Caches but leads
    // out of the fixture's root. The expected answer is notAllowed, not unsafePath.
    fixture.tree.symlink("Library/Caches/link-out", outside / "escape");

    const std::string item = fixture.path("Library/Caches/com.example.app");
    const std::string prefs = fixture.path("Library/Preferences/x");
    struct Case {
        std::string name;
        PrivilegedJob job;
        std::string text;
    };
    // removal() and identities() read the tree while this table is built, so the entries must
    // exist by now and stay untouched until the loop. In "no confirmed entries" two paths come
    // with one identity, so the lists differ in length. In "second path not allowed" the refusal
    // names the second path, and one bad path refuses the whole job.
    const std::vector<Case> cases{
        {"group-writable folder without sticky bit", removal({fixture.path("Library/Caches/shared/data")}),
         unsafePath(fixture.path("Library/Caches/shared/data"))},
        {"folder owned by another user", removal({fixture.path("Library/Caches/foreign/data")}),
         unsafePath(fixture.path("Library/Caches/foreign/data"))},
        {"symlinked ancestor leading out", removal({fixture.path("Library/Caches/link-out/x")}),
         notAllowed(fixture.path("Library/Caches/link-out/x"))},
        {"second path not allowed", removal({item, prefs}), notAllowed(prefs)},
        {"relative path", removal({"Library/Caches/com.example.app"}),
         notAllowed("Library/Caches/com.example.app")},
        {"no paths", removal({}), empty},
        {"command differs by one space",
         PrivilegedJob(PrivilegedRequest::removal(Kind::junk, {item}, identities({item})),
                       "/bin/rm -rf --  '" + item + "'"),
         notThisCommand},
        {"command with a trailing blank",
         PrivilegedJob(PrivilegedRequest::removal(Kind::junk, {item}, identities({item})),
                       "/bin/rm -rf -- '" + item + "' "),
         notThisCommand},
        {"no confirmed entries",
         PrivilegedJob(PrivilegedRequest::removal(Kind::junk, {item, prefs}, identities({item})),
                       "/bin/rm -rf -- '" + item + "' '" + prefs + "'"),
         withoutIdentities},
        {"policy of another kind", removal({item}, {}, Kind::extensions), notAllowed(item)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalText(c.job), c.text) << c.name;

    // The same folder layout with the sticky bit passes.
    const std::string sticky = fixture.path("Library/Caches/sticky/data");
    // Although 01777 grants more write access than the 0775 refused above, this passes because of
    // the sticky bit.
    EXPECT_EQ(refusalText(removal({sticky})), "passed: /bin/rm -rf -- '" + sticky + "'");
}

TEST_F(PrivilegedVerifierTest, RemovalStopsAreCheckedAndFoldedInAsRoot) {
    const std::string plist = fixture.path("Library/LaunchDaemons/com.example.daemon.plist");
    fixture.tree.plist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});
    const SystemChange stop = SystemChange::stopJob("com.example.daemon", LaunchDomain::system(),
                                                    JobExpectation::loadedFrom(plist));

    // Only the request of this job is reused. Its own command lacks the stop, so the full expected
    // text is paired with the request below.
    const auto passing = removal({plist}, {{plist, stop}}, Kind::extensions);
    const std::string quoted = "'" + plist + "'";
    // The script saves rm's status, stops the job only once the list is gone, and exits with the
    // saved status. `-e` follows links and is false for a dangling one, hence the extra `-L`. If
    // rm fails with 1 and the list remains, the stop is skipped and the exit status is 1; if rm
    // succeeds, a failing stop still leaves 0.
    const std::string expected = "/bin/rm -rf -- " + quoted + "; rc=$?; if [ ! -e " + quoted +
                                 " ] && [ ! -L " + quoted + " ]; then " + stop.command() +
                                 " >/dev/null 2>&1; fi; exit $rc";
    EXPECT_EQ(refusalText(PrivilegedJob(passing.request, expected)), "passed: " + expected);

    struct Case {
        std::string name;
        std::map<std::string, SystemChange> stops;
        std::string text;
    };
    // The loop pairs these stops with a command that has no stop part, yet none of the cases
    // expects notThisCommand: a bad stop has to be refused before the texts are compared.
    const std::vector<Case> cases{
        {"stop keyed by a path not removed", {{plist + "x", stop}}, empty},
        {"stop that is a setJob",
         {{plist, SystemChange::setJob("com.example.daemon", LaunchDomain::system(), plist, false,
                                       JobExpectation::loadedFrom(plist))}},
         notAdmin},
        {"stop expecting notLoaded",
         {{plist,
           SystemChange::stopJob("com.example.daemon", LaunchDomain::system(), JobExpectation::notLoaded())}},
         notAdmin},
        {"stop of macOS's own label",
         {{plist, SystemChange::stopJob("com.apple.example", LaunchDomain::system(),
                                        JobExpectation::loadedFrom(plist))}},
         protectedLabel("com.apple.example")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalText(removal({plist}, c.stops, Kind::extensions)), c.text) << c.name;
}

TEST_F(PrivilegedVerifierTest, LabelsListedInTheSystemsOwnFoldersAreProtectedAsRoot) {
    // The Label differs from the requested org.example.core only in letter case and still has to
    // protect it.
    fixture.tree.plist("System/Library/LaunchDaemons/org.example.core.plist",
                       {{"Label", "Org.Example.Core"}});
    fixture.tighten();
    const auto stop =
        SystemChange::stopJob("org.example.core", LaunchDomain::system(), JobExpectation::notLoaded());
    // This stop consists of a label, a domain and an expectation without any path, so there is no
    // entry to confirm and the identity is left out.
    const PrivilegedJob job(PrivilegedRequest::change(stop, std::nullopt), stop.command());
    EXPECT_EQ(refusalText(job), protectedLabel("org.example.core"));
}

// A list nested deeper than any parser's stack, in the daemon folder or the system's own: read
// without recursion, it counts as unreadable and the label as protected.
TEST_F(PrivilegedVerifierTest, DeeplyNestedListsAreRefusedWithoutACrashAsRoot) {
    // With 100000 levels, a parser that calls itself once per level would run out of stack, so
    // reaching the comparisons at all is part of the test.
    const std::string deep = kestrane::testing::nestedBinaryArrays(100000);
    fixture.tree.file("Library/LaunchDaemons/com.example.deep.plist", deep);
    fixture.tighten();
    const auto set = SystemChange::setJob("com.example.deep", LaunchDomain::system(),
                                          fixture.path("Library/LaunchDaemons/com.example.deep.plist"), true,
                                          JobExpectation::notLoaded());
    EXPECT_EQ(refusalText(PrivilegedJob(PrivilegedRequest::confirmedChange(set), set.command())),
              protectedLabel("com.example.deep"));

    fixture.tree.file("System/Library/LaunchAgents/com.example.deep.plist", deep);
    fixture.tighten();
    // The requested label is unrelated to the nested list. One unreadable list is enough to refuse
    // it, since nobody can tell which label that list holds.
    const auto stop =
        SystemChange::stopJob("org.example.other", LaunchDomain::system(), JobExpectation::notLoaded());
    EXPECT_EQ(refusalText(PrivilegedJob(PrivilegedRequest::change(stop, std::nullopt), stop.command())),
              protectedLabel("org.example.other"));
}

// --- maintenance ---------------------------------------------------------------------------------

TEST_F(PrivilegedVerifierTest, MaintenanceRefusalsAsRoot) {
    // The command text can never match, so the first three expectations show that the ids are
    // judged before the text. The last one, with an acceptable id, gets as far as the comparison
    // and fails there.
    const auto job = [](std::vector<std::string> ids) {
        return PrivilegedJob(PrivilegedRequest::maintenance(std::move(ids), "T"), "irrelevant");
    };
    EXPECT_EQ(refusalText(job({})), empty);
    EXPECT_EQ(refusalText(job({"flushDNS", "bogus"})), "Der Helfer kennt die Aufgabe bogus nicht.");
    // Both ids are unacceptable here, and the earlier one decides the text: resetPermissions gives
    // notAdmin before bogus is reported as unknown.
    EXPECT_EQ(refusalText(job({"resetPermissions", "bogus"})), notAdmin);
    EXPECT_EQ(refusalText(job({"flushDNS"})), notThisCommand);
}

TEST_F(PrivilegedVerifierTest, MaintenanceTokenStaysOneQuotedWordAsRoot) {
    // The apostrophe would end a single-quoted word early. What follows it, a semicolon, `$(id)`
    // and backticks, would then be read as shell syntax, so the token exercises the quoting of
    // each of them.
    const std::string token = "x'; /bin/rm -rf / ; echo \"$(id)\" `id` 'y";
    // flushDNS appears twice on purpose: the rebuilt script must keep both runs and their order to
    // equal batch.script().
    const std::vector<std::string> ids{"flushDNS", "freeRAM", "flushDNS"};
    MaintenanceBatch batch;
    batch.token = token;
    for (const auto& id : ids)
        batch.tasks.push_back(*MaintenanceCatalog::task(id));
    const std::string script = batch.script();

    const auto verdict = verify(PrivilegedJob(PrivilegedRequest::maintenance(ids, token), script));
    ASSERT_TRUE(std::holds_alternative<std::string>(verdict)) << std::get<JobRefusal>(verdict).text();
    EXPECT_EQ(std::get<std::string>(verdict), script);

    // The marker lines are harmless printf calls: the shell reads each token word back verbatim,
    // so nothing in the token runs. Checked by letting the shell echo the marker words of the text.
    const std::string marker = MaintenanceBatch::quotedMarker(token + " begin flushDNS");
    // Ties the probe to the real script: the marker tested below must occur there as the whole
    // argument of a printf statement, up to its semicolon.
    ASSERT_NE(script.find("/usr/bin/printf '%s\\n' " + marker + ";"), std::string::npos);
    // Two shells read this text: the one popen starts removes the outer quoting, and the inner
    // /bin/sh then reads the marker's own quotes. printf repeats its format for each argument, so
    // a marker split into `a` and `b` would print `a|b|`, while an intact one gives a single bar
    // at the end.
    const std::string probe = "/bin/sh -c " + PrivilegedRemover::quoted("printf '%s|' " + marker);
    FILE* pipe = ::popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[512];
    // fread returns 0 at the end of the output, which ends the loop. Draining the pipe before
    // pclose collects text longer than the 512-byte buffer.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        printed.append(buffer, n);
    ::pclose(pipe);
    EXPECT_EQ(printed, token + " begin flushDNS|");
}

// --- changes -------------------------------------------------------------------------------------

TEST_F(PrivilegedVerifierTest, ChangeRefusalsAsRoot) {
    const std::string daemon = fixture.path("Library/LaunchDaemons/com.example.daemon.plist");
    fixture.tree.plist("Library/LaunchDaemons/com.example.daemon.plist", {{"Label", "com.example.daemon"}});
    // The file name and the Label disagree, so a request for com.example.other finds a list that
    // really describes com.example.elsewhere.
    fixture.tree.plist("Library/LaunchDaemons/com.example.other.plist", {{"Label", "com.example.elsewhere"}});
    fixture.tree.plist("Library/LaunchAgents/com.example.agent.plist", {{"Label", "com.example.agent"}});
    kestrane::testing::MacTree outside;
    outside.plist("com.example.linked.plist", {{"Label", "com.example.linked"}});
    // The file behind the link carries the right Label, which leaves the link itself as the reason
    // to refuse it.
    fixture.tree.symlink("Library/LaunchDaemons/com.example.linked.plist",
                         outside / "com.example.linked.plist");
    const std::string other = fixture.path("Library/LaunchDaemons/com.example.other.plist");
    const std::string agent = fixture.path("Library/LaunchAgents/com.example.agent.plist");
    const std::string linked = fixture.path("Library/LaunchDaemons/com.example.linked.plist");
    const auto system = LaunchDomain::system();
    const auto expect = JobExpectation::notLoaded();

    const std::string bundle = "x.qlgenerator";
    fixture.tree.folder("Library/QuickLook/" + bundle);
    fixture.tree.folder("Library/QuickLook/y.plugin");
    fixture.tighten();
    const std::string ql = fixture.path("Library/QuickLook/");
    const std::string qlOff = fixture.path("Library/QuickLook Disabled/");

    struct Case {
        std::string name;
        SystemChange change;
        std::string text; // empty: passes
    };
    // Where a plug-in move is refused, the text names the source even if the destination is wrong.
    // A move has to keep the bundle's name and go to the disabled folder of its own kind. The
    // missing list lies in the right folder, so it is refused by label and not by place.
    const std::vector<Case> cases{
        {"system daemon switched", SystemChange::setJob("com.example.daemon", system, daemon, false, expect),
         ""},
        {"user-domain stop", SystemChange::stopJob("com.example.daemon", LaunchDomain::gui(501), expect),
         notAdmin},
        {"app extension", SystemChange::setAppExtension("com.example.ext", true), notAdmin},
        {"daemon plist in the agents folder",
         SystemChange::setJob("com.example.agent", system, agent, true, expect), notAllowed(agent)},
        {"plist naming another label", SystemChange::setJob("com.example.other", system, other, true, expect),
         protectedLabel("com.example.other")},
        {"plist that is a link", SystemChange::setJob("com.example.linked", system, linked, true, expect),
         notAllowed(linked)},
        {"plist that does not exist",
         SystemChange::setJob("com.example.gone", system,
                              fixture.path("Library/LaunchDaemons/com.example.gone.plist"), true, expect),
         protectedLabel("com.example.gone")},
        {"quick look plug-in disabled", SystemChange::movePlugin(ql + bundle, qlOff + bundle), ""},
        {"plug-in of another kind", SystemChange::movePlugin(ql + "y.plugin", qlOff + "y.plugin"),
         notAllowed(ql + "y.plugin")},
        {"into another kind's disabled folder",
         SystemChange::movePlugin(ql + bundle, fixture.path("Library/Spotlight Disabled/") + bundle),
         notAllowed(ql + bundle)},
        {"renamed on the way", SystemChange::movePlugin(ql + bundle, qlOff + "z.qlgenerator"),
         notAllowed(ql + bundle)},
    };
    for (const auto& c : cases) {
        // Both the identity and the command come from the change itself, so neither a stale entry
        // nor a differing text can explain a refusal.
        const PrivilegedJob job(PrivilegedRequest::confirmedChange(c.change), c.change.command());
        EXPECT_EQ(refusalText(job), c.text.empty() ? "passed: " + c.change.command() : c.text) << c.name;
    }

    // A change that names a path goes only with the entry confirmed there.
    const auto set = SystemChange::setJob("com.example.daemon", system, daemon, false, expect);
    const auto move = SystemChange::movePlugin(ql + bundle, qlOff + bundle);
    // A real identity, but of the Library folder, so it matches neither the property list nor the
    // plug-in bundle.
    const FileID elsewhere = *FileID::of(fixture.path("Library"));
    for (const SystemChange& change : {set, move}) {
        // pathOf gives an optional; both changes in this loop name a path, so it can be
        // dereferenced. A change without a path must not be added here.
        const std::string path = *PrivilegedRequest::Change::pathOf(change);
        EXPECT_EQ(
            refusalText(PrivilegedJob(PrivilegedRequest::change(change, std::nullopt), change.command())),
            withoutIdentities);
        EXPECT_EQ(refusalText(PrivilegedJob(PrivilegedRequest::change(change, elsewhere), change.command())),
                  notConfirmed(path));
    }

    // The property list deleted after the confirmation and written again, the file system giving
    // the new file the old one's inode number: only its birth time tells, and it is not the one.
    const FileID confirmed = *FileID::withBirth(daemon);
    // A skip leaves the test at this point, after the cases above have already been checked.
    // Without a birth time the old and the new file could not be told apart by it.
    if (!confirmed.birth) GTEST_SKIP() << "this file system keeps no birth time";
    // The file is written again with the text it had, so neither its content nor its inode number
    // gives the exchange away.
    if (!kestrane::testing::remadeWithItsInode(daemon, kestrane::testing::readText(daemon)))
        GTEST_SKIP() << "this file system gave the inode number to no new file";
    EXPECT_EQ(refusalText(PrivilegedJob(PrivilegedRequest::change(set, confirmed), set.command())),
              notConfirmed(daemon));
    // The same change passes once its identity is read anew, which shows that the refusal above
    // came from the stale identity alone.
    EXPECT_EQ(refusalText(PrivilegedJob(PrivilegedRequest::confirmedChange(set), set.command())),
              "passed: " + set.command());
}

TEST_F(PrivilegedVerifierTest, PluginMovesNeedSafeFoldersAsRoot) {
    fixture.tree.folder("Library/QuickLook/x.qlgenerator");
    fixture.tighten();
    const std::string from = fixture.path("Library/QuickLook/x.qlgenerator");
    const auto move =
        SystemChange::movePlugin(from, fixture.path("Library/QuickLook Disabled/x.qlgenerator"));
    // The job is built once and judged twice. A chmod keeps a folder's identity, so only the modes
    // differ between the two verdicts.
    const PrivilegedJob job(PrivilegedRequest::confirmedChange(move), move.command());
    ::chmod(fixture.path("Library/QuickLook Disabled").c_str(), 0777);
    // Here only the destination folder is loose, at 0777, yet the refusal names the source.
    EXPECT_EQ(refusalText(job), unsafePath(from));
    ::chmod(fixture.path("Library/QuickLook Disabled").c_str(), 0755);
    ::chmod(fixture.path("Library/QuickLook").c_str(), 0775);
    // The destination is back at 0755, so the group-writable source folder alone has to cause this
    // refusal.
    EXPECT_EQ(refusalText(job), unsafePath(from));
}

TEST_F(PrivilegedVerifierTest, PluginMoveThroughALinkedFolderIsRefusedAsRoot) {
    kestrane::testing::MacTree outside;
    outside.folder("QuickLook/x.qlgenerator");
    ::chmod(outside.root().c_str(), 0755);
    ::chmod((outside / "QuickLook").c_str(), 0755);
    // std::filesystem::remove deletes a directory only if it is empty and throws otherwise, so
    // nothing may be placed in Library/QuickLook before this. The link then takes over its name.
    std::filesystem::remove(fixture.tree / "Library/QuickLook");
    fixture.tree.symlink("Library/QuickLook", outside / "QuickLook");
    const std::string from = fixture.path("Library/QuickLook/x.qlgenerator");
    const auto move =
        SystemChange::movePlugin(from, fixture.path("Library/QuickLook Disabled/x.qlgenerator"));
    EXPECT_EQ(refusalText(PrivilegedJob(PrivilegedRequest::confirmedChange(move), move.command())),
              notAllowed(from));
}

// --- own app -------------------------------------------------------------------------------------

TEST_F(PrivilegedVerifierTest, OwnAppRulesAsRoot) {
    fixture.tree.app("Applications", "Example", "com.example.app");
    // This app and the next separate the two ways to recognize the browser: one has its name with
    // another identifier, the other its identifier with another name. Either alone is enough for a
    // refusal.
    fixture.tree.app("Applications", "Safari", "com.example.notsafari");
    fixture.tree.app("Applications", "Browser", "com.apple.Safari");
    fixture.tree.app("Applications", "It's", "com.example.quote");
    fixture.tree.app("Applications/Sub", "Nested", "com.example.nested");
    fixture.tree.app("Applications", "Foreign", "com.example.foreign");
    fixture.tighten();
    // Only the bundle folder changes hands, not what lies inside it, and that already has to
    // refuse the app.
    ASSERT_EQ(::chown(fixture.path("Applications/Foreign.app").c_str(), nobodyId, nobodyId), 0);
    const std::string example = fixture.path("Applications/Example.app");
    const std::string quote = fixture.path("Applications/It's.app");

    struct Case {
        std::string name;
        std::string path;
        std::uint32_t uid;
        std::string text;
    };
    // An empty text means the job passes. The uids 499 and 501 lie on either side of the limit for
    // user accounts. The path is judged as spelled: the same app with a trailing slash is refused.
    const std::vector<Case> cases{
        {"app of a user", example, 501, ""},
        {"apostrophe in the name", quote, 501, ""},
        {"system account", example, 499, notAdmin},
        {"the browser by name", fixture.path("Applications/Safari.app"), 501,
         notAllowed(fixture.path("Applications/Safari.app"))},
        {"the browser by identifier", fixture.path("Applications/Browser.app"), 501,
         notAllowed(fixture.path("Applications/Browser.app"))},
        {"in a subfolder", fixture.path("Applications/Sub/Nested.app"), 501,
         notAllowed(fixture.path("Applications/Sub/Nested.app"))},
        {"trailing slash", example + "/", 501, notAllowed(example + "/")},
        {"owned by someone else", fixture.path("Applications/Foreign.app"), 501,
         notAllowed(fixture.path("Applications/Foreign.app"))},
    };
    for (const auto& c : cases) {
        const std::string command = kestrane::AppOwnership::command(c.path, c.uid);
        EXPECT_EQ(refusalText(PrivilegedJob(ownApp(c.path, c.uid), command)),
                  c.text.empty() ? "passed: " + command : c.text)
            << c.name;
    }
    // Another bundle than the one confirmed lies at the path.
    const std::string command = kestrane::AppOwnership::command(example, 501);
    // The command fits the path and uid, but the identity is that of the other app, so only the
    // identity check can refuse this.
    EXPECT_EQ(
        refusalText(PrivilegedJob(PrivilegedRequest::ownApp(example, 501, *FileID::of(quote)), command)),
        notConfirmed(example));
    // A single-quoted shell word cannot contain an apostrophe, so the quoting closes the word,
    // adds an escaped one and opens it again: It's.app becomes 'It'\''s.app'. With -h, chown
    // changes a link itself and not its target.
    EXPECT_EQ(kestrane::AppOwnership::command(quote, 501),
              "/usr/bin/chown -h 501 '" + fixture.path("Applications/It") + "'\\''s.app'");
}

TEST_F(PrivilegedVerifierTest, CanonicallyEquivalentSpellingsCompareEqualButTheRebuiltTextRunsAsRoot) {
    const std::string composed = "Library/Caches/caf\xC3\xA9";    // é as one code point
    const std::string decomposed = "Library/Caches/cafe\xCC\x81"; // e + combining acute
    fixture.tree.folder(composed);
    fixture.tighten();
    const std::string path = fixture.path(composed);
    // The request holds the composed spelling and the command the decomposed one, C3 A9 against 65
    // CC 81. The texts count as equal, but the verdict must carry the bytes of the request, as
    // those name the confirmed folder.
    const PrivilegedJob job(PrivilegedRequest::removal(Kind::junk, {path}, identities({path})),
                            "/bin/rm -rf -- '" + fixture.path(decomposed) + "'");
    const auto verdict = verify(job);
    ASSERT_TRUE(std::holds_alternative<std::string>(verdict));
    EXPECT_EQ(std::get<std::string>(verdict), "/bin/rm -rf -- '" + path + "'");
}

TEST_F(PrivilegedVerifierTest, TextThatIsNotUtf8IsRefusedAsEmptyAsRoot) {
    // The byte FF occurs nowhere in valid UTF-8, so neither path in this test is valid text.
    const std::string path = fixture.path("Library/Caches/bad\xFF");
    EXPECT_EQ(refusalText(PrivilegedJob(ownApp(fixture.path("Applications/X\xFF.app"), 501), "")),
              notAllowed(fixture.path("Applications/X\xFF.app")));
    // Asks only that the job does not pass, whatever the refusal says: rfind with position 0
    // returns 0 just when the text begins with "passed". The one nullopt matches the one path, so
    // the lists are equally long.
    EXPECT_NE(refusalText(PrivilegedJob(PrivilegedRequest::removal(Kind::junk, {path}, {std::nullopt}), ""))
                  .rfind("passed", 0),
              0u);
}

} // namespace

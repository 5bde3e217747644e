/*
 * Pins down how widget summaries and keep-awake snapshots travel between memory, JSON and disk,
 * and when a stored session counts as live. Encoding drops fractions of a second, so a value read
 * back equals storedForm() and not the original, and writeIfChanged compares at that same
 * precision. Further tests cover SuiteFile's atomic writer and setting files aside, processes
 * named by pid and start time, and links and build identity.
 */
#include "platform/Processes.h"
#include "shared/suitefiles/JsonText.h"
#include "shared/suitefiles/SuiteFile.h"
#include "shared/widgets/BuildKind.h"
#include "shared/widgets/KeepAwakeSnapshot.h"
#include "shared/widgets/SigningTeam.h"
#include "shared/widgets/WidgetLink.h"
#include "shared/widgets/WidgetSummary.h"
#include "tests/fixtures/ForeignFolders.h"
#include "tests/fixtures/KernelTree.h"
#include "tests/fixtures/RefusedSystemCall.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Dereferences the parsed optional unchecked, so callers may pass only dates that parse.
Clock::time_point at(std::string_view iso) {
    return *JsonText::parseIsoDate(iso);
}

// Binary mode keeps the bytes as stored, which the exact comparisons below rely on. A file that
// cannot be opened gives an empty string.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Sets the optional fields too, at whole seconds so that a round trip changes nothing. The name
// has a slash and a non-ASCII letter for the escaping rules; the three Booleans are frontmostOnly,
// keepsDisplayAwake and isHolding.
KeepAwakeSnapshot::Session fullSession() {
    return {at("2025-03-01T09:30:00Z"),
            at("2025-03-01T11:00:00Z"),
            "Mail/Kalender Ü",
            true,
            false,
            true,
            KeepAwakeSnapshot::Holder{4242, 1'740'000'000'123'456}};
}

TEST(WidgetFiles, EncodesExactBytes) {
    // An absent date leaves its key out instead of writing null, while lastFreed is written even
    // when it is 0.
    EXPECT_EQ(JsonText::encode(WidgetSummary{}.toJson()), R"({"lastFreed":0})");
    EXPECT_EQ(JsonText::encode(WidgetSummary{at("2025-03-01T09:30:00Z"), 123}.toJson()),
              R"({"lastCleanup":"2025-03-01T09:30:00Z","lastFreed":123})");
    EXPECT_EQ(JsonText::encode(KeepAwakeSnapshot{}.toJson()), "{}");
    // Keys sorted at every level, slashes escaped, other non-ASCII text left as UTF-8.
    EXPECT_EQ(JsonText::encode(KeepAwakeSnapshot{fullSession()}.toJson()),
              R"({"session":{"appName":"Mail\/Kalender Ü","end":"2025-03-01T11:00:00Z","frontmostOnly":true,)"
              R"("holder":{"pid":4242,"start":1740000000123456},"isHolding":true,"keepsDisplayAwake":false,)"
              R"("started":"2025-03-01T09:30:00Z"}})");
    // A fraction of a second is dropped, also for dates before 1970.
    EXPECT_EQ(JsonText::isoDate(at("2025-03-01T09:30:00Z") + 999ms), "2025-03-01T09:30:00Z");
    // 1500 ms before 1970 is 23:59:58.5, which goes down to second 58; cutting toward zero would
    // give 59.
    EXPECT_EQ(JsonText::isoDate(Clock::time_point{} - 1500ms), "1969-12-31T23:59:58Z");
}

TEST(WidgetFiles, DecodesLeniently) {
    struct Case {
        const char* json;
        std::optional<WidgetSummary> expected;
    };
    // Unknown keys are passed over, null counts as absent for the optional date, and an offset is
    // converted, so 10:30 at +01:00 becomes 09:30 UTC. lastFreed has to be present, a number, not
    // negative and within signed 64 bits. A bad date spoils the whole document, although the field
    // is optional.
    const Case cases[] = {
        {R"({"lastFreed":5})", WidgetSummary{std::nullopt, 5}},
        {R"({"lastFreed":5,"lastCleanup":null,"other":[1]})", WidgetSummary{std::nullopt, 5}},
        {R"({"lastCleanup":"2025-03-01T10:30:00+01:00","lastFreed":0})",
         WidgetSummary{at("2025-03-01T09:30:00Z"), 0}},
        {R"({"lastFreed":-1})", std::nullopt}, // no size
        {R"({"lastFreed":-9223372036854775808})", std::nullopt},
        {R"({"lastCleanup":"2025-03-01T09:30:00Z"})", std::nullopt},                 // required field missing
        {R"({"lastFreed":9223372036854775808})", std::nullopt},                      // beyond signed 64 bits
        {R"({"lastFreed":"5"})", std::nullopt},                                      // mistyped
        {R"({"lastFreed":5,"lastCleanup":"2025-03-01T09:30:00.5Z"})", std::nullopt}, // fraction
        {R"({"lastFreed":5,"lastCleanup":"2025-02-30T09:30:00Z"})", std::nullopt},   // no such day
        {R"({"lastFreed":5)", std::nullopt},                                         // truncated
        {"", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidgetSummary::decode(c.json), c.expected) << c.json;

    // An object without a session is valid data, distinct from the nullopt that undecodable text
    // gives.
    EXPECT_EQ(KeepAwakeSnapshot::decode("{}"), KeepAwakeSnapshot{});
    EXPECT_EQ(KeepAwakeSnapshot::decode(R"({"other":1})"), KeepAwakeSnapshot{});
    const auto read = KeepAwakeSnapshot::decode(JsonText::encode(KeepAwakeSnapshot{fullSession()}.toJson()));
    ASSERT_TRUE(read && read->session);
    EXPECT_EQ(read->session->appName, "Mail/Kalender Ü"); // "\/" reads back as "/"
    EXPECT_EQ(*read, KeepAwakeSnapshot{fullSession()});
    // A pid beyond 32 bits, or a session without a required Boolean, makes the document undecodable.
    EXPECT_FALSE(KeepAwakeSnapshot::decode(
        R"({"session":{"started":"2025-03-01T09:30:00Z","frontmostOnly":false,"keepsDisplayAwake":false,)"
        R"("isHolding":false,"holder":{"pid":2147483648,"start":1}}})"));
    // The missing isHolding is what spoils this one; end, appName and holder are absent too, but
    // those are optional.
    EXPECT_FALSE(KeepAwakeSnapshot::decode(
        R"({"session":{"started":"2025-03-01T09:30:00Z","frontmostOnly":false,"keepsDisplayAwake":false}})"));
}

// The clock holds only a few centuries around 1970; a user-edited file may name any year.
TEST(WidgetFiles, DatesTheClockCannotHoldAreNoDates) {
    EXPECT_EQ(JsonText::parseIsoDate("9999-12-31T23:59:59Z"), std::nullopt);
    EXPECT_EQ(JsonText::parseIsoDate("1000-01-01T00:00:00Z"), std::nullopt);
    // A signed 64-bit count of nanoseconds ends 9223372036.85 seconds after 1970, at 23:47:16.85
    // on this day. Second 16 therefore still fits and second 17 does not.
    EXPECT_TRUE(JsonText::parseIsoDate("2262-04-11T23:47:16Z"));
    EXPECT_FALSE(JsonText::parseIsoDate("2262-04-11T23:47:17Z"));
}

TEST(WidgetFiles, RoundTripThroughFilesAtWholeSeconds) {
    testing::TempDir dir;
    const auto widgetFile = dir / WidgetSummary::fileName;
    // The extra 250 ms are there to be lost: the file holds 09:30:00, so the value read back
    // differs from summary and equals its storedForm().
    const WidgetSummary summary{at("2025-03-01T09:30:00Z") + 250ms, 1'000'000};
    summary.write(widgetFile);
    EXPECT_EQ(slurp(widgetFile), R"({"lastCleanup":"2025-03-01T09:30:00Z","lastFreed":1000000})");
    EXPECT_NE(WidgetSummary::read(widgetFile), summary);
    EXPECT_EQ(WidgetSummary::read(widgetFile), summary.storedForm());

    const auto snapshotFile = dir / KeepAwakeSnapshot::fileName;
    KeepAwakeSnapshot snapshot{fullSession()};
    snapshot.session->started += 400ms;
    snapshot.write(snapshotFile);
    EXPECT_EQ(KeepAwakeSnapshot::read(snapshotFile), snapshot.storedForm());
    KeepAwakeSnapshot{}.write(snapshotFile);
    EXPECT_EQ(slurp(snapshotFile), "{}");

    // No temporary files stay behind, and the writer does not create a missing folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_ANY_THROW(summary.write(dir / "missing" / WidgetSummary::fileName));
    EXPECT_FALSE(WidgetSummary::read(dir / "absent.json"));
}

TEST(WidgetFiles, ReadingCapsTheFileSize) {
    testing::TempDir dir;
    const auto file = dir / WidgetSummary::fileName;
    const std::string body = R"({"lastFreed":7})";
    // Trailing spaces are valid JSON, so they change the size but not the value. The body has 15
    // bytes, and the padding brings the file to exactly maximumFileSize, which is still read; one
    // byte more is not.
    put(file, body + std::string(WidgetSummary::maximumFileSize - body.size(), ' '));
    EXPECT_EQ(WidgetSummary::read(file), (WidgetSummary{std::nullopt, 7}));
    put(file, body + std::string(WidgetSummary::maximumFileSize - body.size() + 1, ' '));
    EXPECT_FALSE(WidgetSummary::read(file));
    // This text would decode as an empty snapshot, since unknown keys are passed over, so the
    // refusal comes from the size.
    EXPECT_FALSE(KeepAwakeSnapshot::read(file));

    // A pipe in the file's place is no data, and reading it does not wait for a writer.
    const auto pipe = dir / "pipe.json";
    // Opening a pipe for reading normally blocks until a writer opens it, and none does here; a
    // reader that waited would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(WidgetSummary::read(pipe));
}

// A file written in parts replaces the old one only when committed, whole; given up before, the
// old file stays and nothing else is left in the folder. Parts of several megabytes are handed to
// the disk on the way, which changes nothing of what is written.
// The widgets show the user's own figures only: a data folder that leads into another account's
// folder, or a widget file there that is a link to theirs, reads as no data.
TEST(WidgetFiles, NothingIsReadFromAnotherAccountsFolderOrThroughALinkAsRoot) {
    KESTRANE_REQUIRE_ROOT();
    testing::ForeignFolders folders;
    const std::string planted = R"({"lastFreed":4242})";
    put(folders.victim / WidgetSummary::fileName, planted);
    put(folders.victim / KeepAwakeSnapshot::fileName, "{}");
    // Mode 0666 lets anyone read the files themselves, so a refusal below cannot be put down to
    // their permission bits.
    testing::giveTo(folders.victim / WidgetSummary::fileName, testing::victimAccount, 0666);
    testing::giveTo(folders.victim / KeepAwakeSnapshot::fileName, testing::victimAccount, 0666);
    const fs::path data = folders.mine(".local/share");
    folders.link(data / "Kestrane", folders.victim);
    const fs::path own = folders.mine("own/Kestrane");
    folders.link(own / WidgetSummary::fileName, folders.victim / WidgetSummary::fileName);
    // Each read has its own non-zero result, so the status tells which one gave data: 1 and 2 came
    // through the linked folder, 3 through the linked file in the user's own folder.
    const auto status = testing::runAsNobody([&] {
        if (WidgetSummary::read(data / "Kestrane" / WidgetSummary::fileName)) return 1;
        if (KeepAwakeSnapshot::read(data / "Kestrane" / KeepAwakeSnapshot::fileName)) return 2;
        if (WidgetSummary::read(own / WidgetSummary::fileName)) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(WidgetFiles, SuiteFileWrittenInPartsAppearsWholeOrNotAtAll) {
    testing::TempDir dir;
    const auto file = dir / "suite.json";
    put(file, "old");
    {
        // Leaves its scope without commit, so the new text is given up.
        SuiteFile::AtomicWriter writer(file);
        writer.write("new, but ");
    }
    EXPECT_EQ(slurp(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    std::string expected;
    {
        SuiteFile::AtomicWriter writer(file);
        // Twelve parts of 1,000,000 to 1,000,011 bytes, each in its own letter and followed by a
        // comma, make 12,000,078 bytes. The differing sizes and letters would show a lost,
        // repeated or swapped part.
        for (int part = 0; part < 12; ++part) {
            const std::string bytes(1'000'000 + part, static_cast<char>('a' + part));
            const std::array<std::string_view, 2> pieces{bytes, ","};
            writer.write(pieces);
            expected += bytes + ",";
            EXPECT_EQ(slurp(file), "old");
        }
        writer.commit();
    }
    EXPECT_EQ(slurp(file), expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // The folder has to exist from the start: the constructor itself throws, before any write.
    EXPECT_THROW(SuiteFile::AtomicWriter(dir / "missing" / "suite.json"), SuiteFile::IoError);
}

TEST(WidgetFiles, UnchangedWriteIsSkippedAtStoredPrecision) {
    testing::TempDir dir;
    const auto file = dir / WidgetSummary::fileName;
    const auto second = at("2025-03-01T09:30:00Z");
    EXPECT_TRUE((WidgetSummary{second + 100ms, 10}).writeIfChanged(file));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Same whole second as the file holds: nothing is written (the inode would change on a rewrite).
    EXPECT_FALSE((WidgetSummary{second + 900ms, 10}).writeIfChanged(file));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_TRUE((WidgetSummary{second + 1s, 10}).writeIfChanged(file));
    EXPECT_TRUE((WidgetSummary{second + 1s, 11}).writeIfChanged(file));

    const auto snapshotFile = dir / KeepAwakeSnapshot::fileName;
    KeepAwakeSnapshot snapshot{fullSession()};
    // The offsets add up to 300 and then 600 ms, both within the same second, so the second call
    // finds nothing to store. Changing isHolding is then enough for a write.
    snapshot.session->started += 300ms;
    EXPECT_TRUE(snapshot.writeIfChanged(snapshotFile));
    snapshot.session->started += 300ms;
    EXPECT_FALSE(snapshot.writeIfChanged(snapshotFile));
    snapshot.session->isHolding = false;
    EXPECT_TRUE(snapshot.writeIfChanged(snapshotFile));
}

// A session is live only while its end, if it has one, lies strictly after now. A known holder
// then decides by whether it runs; without one, a known boot time decides, and a start before it
// means that the session is over.
TEST(WidgetFiles, LivenessOfStoredSession) {
    const auto now = at("2025-03-01T10:00:00Z");
    // Looks at the pid alone; matching the stored start time is covered by the tests of Holder.
    const auto runs = [](const KeepAwakeSnapshot::Holder& h) { return h.pid == 1; };
    struct Case {
        const char* name;
        std::optional<Clock::time_point> end;
        std::optional<KeepAwakeSnapshot::Holder> holder;
        Clock::time_point started;
        std::optional<Clock::time_point> bootedAt;
        bool live;
    };
    const Case cases[] = {
        {"no end, no holder", std::nullopt, std::nullopt, now - 1h, std::nullopt, true},
        {"ends now", now, std::nullopt, now - 1h, std::nullopt, false},
        {"ends a second later", now + 1s, std::nullopt, now - 1h, std::nullopt, true},
        {"holder gone", std::nullopt, KeepAwakeSnapshot::Holder{2, 5}, now - 1h, std::nullopt, false},
        {"holder runs", std::nullopt, KeepAwakeSnapshot::Holder{1, 5}, now - 1h, std::nullopt, true},
        {"started before boot", std::nullopt, std::nullopt, now - 1h - 1s, now - 1h, false},
        {"started at boot", std::nullopt, std::nullopt, now - 1h, now - 1h, true},
        // A forward clock step moves the boot time past a running session's wall-clock start.
        {"holder runs, clock stepped", std::nullopt, KeepAwakeSnapshot::Holder{1, 5}, now - 1h - 1s, now - 1h,
         true},
        {"holder gone, clock stepped", std::nullopt, KeepAwakeSnapshot::Holder{2, 5}, now - 1h - 1s, now - 1h,
         false},
    };
    for (const auto& c : cases) {
        KeepAwakeSnapshot snapshot{
            KeepAwakeSnapshot::Session{c.started, c.end, std::nullopt, false, false, true, c.holder}};
        // With neither a holder nor a boot time there is nothing to disprove the session, so it is
        // live until its end.
        EXPECT_EQ(snapshot.running(now, c.bootedAt, runs).has_value(), c.live) << c.name;
    }
    EXPECT_FALSE(KeepAwakeSnapshot{}.running(now, std::nullopt, runs));
}

// A holder is a pid together with a start time, because the kernel reuses pids; isRunning needs
// both to match.
TEST(WidgetFiles, HolderNamesOneProcess) {
    const auto self = KeepAwakeSnapshot::Holder::current();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_TRUE(self->isRunning());
    // The start time counts from the boot: it lies between the boot and now.
    timespec uptime{};
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &uptime), 0);
    EXPECT_GE(self->start, 0);
    // start is in microseconds and tv_sec has its fraction cut off, hence the added second: at an
    // uptime of 100.7 s the bound is 101,000,000.
    EXPECT_LE(self->start, std::int64_t(uptime.tv_sec + 1) * 1'000'000);

    EXPECT_FALSE((KeepAwakeSnapshot::Holder{self->pid, self->start + 1}).isRunning()); // pid reused
    EXPECT_FALSE((KeepAwakeSnapshot::Holder{0, 0}).isRunning());
    EXPECT_FALSE((KeepAwakeSnapshot::Holder{-1, 0}).isRunning());

    // A child that has exited keeps its process entry until it is reaped, so startTime is asked
    // only after waitpid. The child leaves through _exit so that it runs none of the test
    // program's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(KeepAwakeSnapshot::Holder::startTime(child));
}

TEST(WidgetFiles, LiveFolderFollowsTheDataHome) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The environment has to set XDG_DATA_HOME; without it the test stops here, since no path can
    // be built from a null pointer.
    ASSERT_NE(dataHome, nullptr);
    EXPECT_EQ(WidgetSummary::liveFolder(), fs::path(dataHome) / "Kestrane");
    EXPECT_EQ(WidgetSummary::writableFolder(), WidgetSummary::liveFolder());
}

// An unreadable file set aside on a file system that refuses the no-replace flag: an earlier
// set-aside file that appears at the chosen name while the move runs is never replaced.
TEST(WidgetFiles, SettingAsideNeverReplacesAnEarlierFileWithoutTheFlag) {
    testing::TempDir dir("aside");
    const fs::path file = dir / "history.json";
    put(file, "unreadable");
    // Makes renameat2 fail with EINVAL, the answer of a file system that does not support
    // RENAME_NOREPLACE, so setAside has to manage without the flag.
    testing::RefusedSystemCall refused{SYS_renameat2, EINVAL, std::nullopt, nullptr};
    bool planted = false;
    // Index 3 is the fourth argument of renameat2, the new path, so the file is planted at exactly
    // the name that setAside has picked. The exchange lets this happen once; a later call with
    // another name is left undisturbed.
    refused.before = [&planted, &dir](const std::array<std::uint64_t, 6>& arguments) {
        // The new name, given in the held folder.
        if (!std::exchange(planted, true)) put(dir / reinterpret_cast<const char*>(arguments[3]), "earlier");
    };
    const std::string failure = testing::runRefusing(refused, [&] {
        const auto aside = SuiteFile::setAside(file);
        if (!aside) return std::string("not set aside");
        std::string found;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            found += entry.path().filename().string() + "=" + slurp(entry.path()) + ";";
        // Two set-aside files: the earlier one untouched, the new one beside it.
        if (fs::exists(file) || slurp(*aside) != "unreadable" || found.find("=earlier;") == std::string::npos)
            return "left: " + found;
        return std::string();
    });
    EXPECT_EQ(failure, "");
}

} // namespace
TEST(WidgetFiles, AHolderStillRunsAfterTheWallClockWasStepped) {
    // The kernel's boot time moves when the wall clock is stepped; a holder stored in time since
    // boot still names its process afterwards.
    testing::KernelTree kernel;
    // The start time is field 22 of a stat line, in clock ticks since boot. With 100 ticks a
    // second this gives 7550, thus 75.5 s, which startTime returns as 75,500,000 microseconds; the
    // half second shows that fractions are kept.
    const long perSecond = Processes::clockTicksPerSecond();
    const std::string stat = "4242 (Kestrane) S 1 4242 4242 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " +
                             std::to_string(perSecond * 75 + perSecond / 2) + " 0 0\n";
    kernel.proc("4242/stat", stat);
    kernel.proc("stat", "cpu 1 2 3 4\nbtime 1700000000\n");
    const Processes table(kernel.proc());
    const auto start = KeepAwakeSnapshot::Holder::startTime(4242, table);
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, 75'500'000);
    const KeepAwakeSnapshot::Holder holder{4242, *start};
    EXPECT_TRUE(holder.isRunning(table));
    // The boot time jumps ahead by 3600 s while the stat line of the process stays as it is; a
    // start stored as wall-clock time would no longer match.
    kernel.proc("stat", "cpu 1 2 3 4\nbtime 1700003600\n");
    EXPECT_TRUE(holder.isRunning(table));
    EXPECT_FALSE((KeepAwakeSnapshot::Holder{4242, *start + 1}).isRunning(table));
}

TEST(WidgetFiles, LinksAndBuildIdentity) {
    EXPECT_EQ(WidgetLink::url("kestrane", "vezodEdav"), "kestrane://open/vezodEdav");
    // URL schemes compare without regard to case, while the area keeps its own capitals.
    for (const char* scheme : {"kestrane", "KESTRANE", "Kestrane"})
        EXPECT_EQ(WidgetLink::area(*WidgetLink::url(scheme, "vezodEdav"), "kestrane"), "vezodEdav") << scheme;
    // A scheme has to begin with a letter and hold no space; an area may not be empty or hold a
    // slash, a question mark or a space. Bad parts give no link instead of being escaped.
    for (const auto& [scheme, area] : std::vector<std::pair<std::string, std::string>>{{"", "keepAwake"},
                                                                                       {"1abc", "keepAwake"},
                                                                                       {"a b", "keepAwake"},
                                                                                       {"kestrane", ""},
                                                                                       {"kestrane", "a/b"},
                                                                                       {"kestrane", "a?b"},
                                                                                       {"kestrane", "a b"}})
        EXPECT_FALSE(WidgetLink::url(scheme, area)) << scheme << " " << area;
    EXPECT_EQ(WidgetLink::schemeKey, "KestraneURLScheme");

    // The suffix counts in exact case, and a missing identifier is no developer build.
    EXPECT_TRUE(BuildKind::isDeveloper("app.kestrane.Kestrane.dev"));
    EXPECT_FALSE(BuildKind::isDeveloper("app.kestrane.Kestrane.Dev"));
    EXPECT_FALSE(BuildKind::isDeveloper(std::nullopt));

    using Info = std::map<std::string, SigningTeam::Value>;
    EXPECT_EQ(SigningTeam::team(Info{{"teamid", std::string("AB12CD34EF")}}), "AB12CD34EF");
    // Refused are a missing key, lower-case letters, punctuation, a space, an empty text and a
    // number in place of a string.
    for (const Info& info : {Info{}, Info{{"teamid", std::string("ab12")}},
                             Info{{"teamid", std::string("AB-12")}}, Info{{"teamid", std::string("AB 12")}},
                             Info{{"teamid", std::string()}}, Info{{"teamid", std::int64_t(1234)}}})
        EXPECT_FALSE(SigningTeam::team(info));
    EXPECT_FALSE(SigningTeam::ofThisProcess());
}

} // namespace kestrane

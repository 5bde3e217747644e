/*
 * Pins the JSON form in which privileged jobs and command results travel between two processes,
 * and the texts shown for results and refusals. A table of golden jobs pairs each wire text with
 * the value it stands for; the round-trip and the equality tests both draw on it. Further tests
 * feed the reader altered or damaged texts, which it must either accept with a known value or
 * reject with the JSON library's exception. The last ones cover the defaults of a result, its
 * summary line and the fixed refusal sentences.
 */
#include "engine/foundation/CommandResult.h"
#include "engine/foundation/PrivilegedRequest.h"
#include "engine/privileged/PrivilegedJob.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

using kestrane::CommandResult;
using kestrane::FileID;
using kestrane::JobExpectation;
using kestrane::LaunchDomain;
using kestrane::PrivilegedJob;
using kestrane::PrivilegedRequest;
using kestrane::SystemChange;
using Kind = kestrane::SystemSafetyPolicy::Kind;
using nlohmann::json;

namespace {

// The end of the message expected when an object that selects a case holds two case keys or none.
const std::string caseCount = "Invalid number of keys found, expected one.";

const std::string daemonPlist = "/Library/LaunchDaemons/com.example.agent.plist";

// Serves both as the stop in the golden removal and as the additional stop in the equality test,
// where only its key differs.
SystemChange stopDaemon() {
    return SystemChange::stopJob("com.example.agent", LaunchDomain::system(),
                                 JobExpectation::loadedFrom(daemonPlist));
}

// One wire text with the value it must decode to and encode from. The equality test picks an entry
// by its index, so the order of the table matters.
struct Golden {
    const char* name;
    std::string text; // as the other side writes it
    PrivilegedJob job;
};

// The designed wire form of every request case and of every nested case form.
std::vector<Golden> goldenJobs() {
    // The values sit where a careless reader or writer would lose something: a repeated task id,
    // paths out of alphabetical order, the largest unsigned 64-bit inode, a negative device and a
    // negative birth time with more digits than a double can hold. Identities stand in the order
    // of the paths, with null where there is no entry. A change without an identity also writes
    // null, whereas an identity without a birth time leaves that key out.
    return {
        {"maintenance",
         R"({"request":{"maintenance":{"ids":["flushDNS","freeRAM","flushDNS"],"token":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}},"command":"exit 0"})",
         {PrivilegedRequest::maintenance({"flushDNS", "freeRAM", "flushDNS"},
                                         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"),
          "exit 0"}},
        {"removal without stops",
         R"({"request":{"removal":{"policy":"junk","paths":["/Library/Caches/B","/Library/Caches/A"],"identities":[{"device":2049,"inode":18446744073709551615},null],"stops":{}}},"command":"/bin/rm -rf -- '/Library/Caches/B' '/Library/Caches/A'"})",
         {PrivilegedRequest::removal(Kind::junk, {"/Library/Caches/B", "/Library/Caches/A"},
                                     {FileID{2049, 18446744073709551615u}, std::nullopt}),
          "/bin/rm -rf -- '/Library/Caches/B' '/Library/Caches/A'"}},
        {"removal with a stop",
         R"({"request":{"removal":{"policy":"extensions","paths":[")" + daemonPlist +
             R"("],"identities":[{"device":-1,"inode":7}],"stops":{")" + daemonPlist +
             R"(":{"stopJob":{"label":"com.example.agent","domain":{"system":{}},"expecting":{"loadedFrom":{"_0":")" +
             daemonPlist + R"("}}}}}}},"command":"c"})",
         {PrivilegedRequest::removal(Kind::extensions, {daemonPlist}, {FileID{-1, 7}},
                                     {{daemonPlist, stopDaemon()}}),
          "c"}},
        {"removal of an entry with a birth time",
         R"({"request":{"removal":{"policy":"junk","paths":["/Library/Caches/C"],"identities":[{"device":2049,"inode":12,"birth":-1700000000123456789}],"stops":{}}},"command":"c"})",
         {PrivilegedRequest::removal(Kind::junk, {"/Library/Caches/C"},
                                     {FileID{2049, 12, -1700000000123456789}}),
          "c"}},
        {"change of a user agent",
         R"({"request":{"change":{"_0":{"stopJob":{"label":"com.example.ui","domain":{"gui":{"uid":501}},"expecting":{"notLoaded":{}}}},"identity":null}},"command":"c"})",
         {PrivilegedRequest::change(
              SystemChange::stopJob("com.example.ui", LaunchDomain::gui(501), JobExpectation::notLoaded()),
              std::nullopt),
          "c"}},
        {"change switching a daemon",
         R"({"request":{"change":{"_0":{"setJob":{"label":"com.example.agent","domain":{"system":{}},"plist":")" +
             daemonPlist +
             R"(","enabled":false,"expecting":{"notLoaded":{}}}},"identity":{"device":3,"inode":4}}},"command":"c"})",
         {PrivilegedRequest::change(SystemChange::setJob("com.example.agent", LaunchDomain::system(),
                                                         daemonPlist, false, JobExpectation::notLoaded()),
                                    FileID{3, 4}),
          "c"}},
        {"change of an app extension",
         R"({"request":{"change":{"_0":{"setAppExtension":{"bundleID":"com.example.ext","enabled":true}},"identity":null}},"command":"c"})",
         {PrivilegedRequest::change(SystemChange::setAppExtension("com.example.ext", true), std::nullopt),
          "c"}},
        {"change moving a plug-in",
         R"({"request":{"change":{"_0":{"movePlugin":{"from":"/Library/QuickLook/X.qlgenerator","to":"/Library/QuickLook Disabled/X.qlgenerator"}},"identity":{"device":5,"inode":6}}},"command":"c"})",
         {PrivilegedRequest::change(SystemChange::movePlugin("/Library/QuickLook/X.qlgenerator",
                                                             "/Library/QuickLook Disabled/X.qlgenerator"),
                                    FileID{5, 6}),
          "c"}},
        {"own app",
         R"({"request":{"ownApp":{"path":"/Applications/Ex'ample.app","uid":501,"identity":{"device":2049,"inode":131074}}},"command":"/usr/sbin/chown -h 501 '/Applications/Ex'\\''ample.app'"})",
         {PrivilegedRequest::ownApp("/Applications/Ex'ample.app", 501, FileID{2049, 131074}),
          "/usr/sbin/chown -h 501 '/Applications/Ex'\\''ample.app'"}},
    };
}

// Decoding must fail with the library's error kind, and for case objects with the designed text.
void expectDecodingFails(const std::string& text, const std::string& description = {}) {
    // parse() and get() both report through json::exception; an exception of another type is not
    // caught here and fails the test.
    try {
        (void)json::parse(text).get<PrivilegedJob>();
        ADD_FAILURE() << "decoded: " << text;
    } catch (const json::exception& error) {
        if (!description.empty()) {
            // The library puts its own prefix with the error id before the description, so only
            // the end of the message is compared.
            const std::string what = error.what();
            EXPECT_TRUE(what.ends_with(description)) << what << "\n  for " << text;
        }
    }
}

// Supplies a valid command, so that a failure can only come from the request.
std::string jobWithRequest(const std::string& request) {
    return R"({"request":)" + request + R"(,"command":"c"})";
}

} // namespace

// Checks three directions for each golden job: text to value, value to JSON, and value through
// dumped text back to value.
TEST(PrivilegedJobWire, DesignedExamplesDecodeAndEncode) {
    for (const auto& golden : goldenJobs()) {
        SCOPED_TRACE(golden.name);
        const json wire = json::parse(golden.text);
        EXPECT_EQ(wire.get<PrivilegedJob>(), golden.job);
        // Key order carries no meaning: compare as JSON values.
        EXPECT_EQ(json(golden.job), wire);
        // Going through dump() also covers how numbers are written: the inode 18446744073709551615
        // has to come back digit for digit.
        EXPECT_EQ(json::parse(json(golden.job).dump()).get<PrivilegedJob>(), golden.job);
    }
}

TEST(PrivilegedJobWire, ReaderAcceptsEscapedSlashesAnyKeyOrderAndIgnoresUnknownKeys) {
    // In a raw string the backslashes reach the parser, which reads "\/" as a plain slash. The
    // unknown keys sit at three levels: beside the request, in its payload and in the identity.
    const auto job = json::parse(R"({"extra":1,"command":"c","request":{"ownApp":{"uid":501,"note":"x",)"
                                 R"("identity":{"inode":5,"device":1,"x":0},)"
                                 R"("path":"\/Applications\/Example.app"},"comment":{}}})")
                         .get<PrivilegedJob>();
    EXPECT_EQ(job,
              PrivilegedJob(PrivilegedRequest::ownApp("/Applications/Example.app", 501, FileID{1, 5}), "c"));

    // A key naming no case is ignored next to the one case key.
    const auto maintenance =
        json::parse(jobWithRequest(R"({"maintenance":{"ids":["freeRAM"],"token":"T"},"repair":{}})"))
            .get<PrivilegedJob>();
    EXPECT_EQ(maintenance.request, PrivilegedRequest::maintenance({"freeRAM"}, "T"));
}

// An unknown key such as "repair" does not count as a case, so alone it leaves none. Several of
// these requests also lack their identity fields; comparing the message shows that it is the case
// rule they fail on.
TEST(PrivilegedJobWire, CaseObjectsWithTwoCaseKeysOrNoneFailWithTheDesignedError) {
    const std::string stop = R"({"label":"l","domain":{"system":{}},"expecting":{"notLoaded":{}}})";
    const std::vector<std::string> requests = {
        R"({"maintenance":{"ids":[],"token":"t"},"removal":{"policy":"junk","paths":[],"stops":{}}})",
        R"({})",
        R"({"repair":{}})",
        // The rule holds at every level: the change, its domain and its expectation.
        R"({"change":{"_0":{"stopJob":)" + stop + R"(,"setJob":)" + stop + "}}}",
        R"({"change":{"_0":{}}})",
        R"({"change":{"_0":{"stopJob":{"label":"l","domain":{"gui":{"uid":1},"system":{}},"expecting":{"notLoaded":{}}}}}})",
        R"({"change":{"_0":{"stopJob":{"label":"l","domain":{},"expecting":{"notLoaded":{}}}}}})",
        R"({"change":{"_0":{"stopJob":{"label":"l","domain":{"system":{}},"expecting":{"notLoaded":{},"loadedFrom":{"_0":"/p"}}}}}})",
        R"({"removal":{"policy":"junk","paths":["/p"],"identities":[null],"stops":{"/p":{}}}})",
    };
    // The same message is expected at each level, whether the fault lies in the request, the
    // change, the domain, the expectation or a stop.
    for (const auto& request : requests)
        expectDecodingFails(jobWithRequest(request), caseCount);
}

TEST(PrivilegedJobWire, UidsMustBeWholeUnsigned32BitNumbers) {
    // The uid goes into the text as it stands, which lets the table below supply numbers, a quoted
    // string or null.
    const auto ownApp = [](const std::string& uid) {
        return jobWithRequest(
            R"({"ownApp":{"path":"/Applications/Example.app","identity":{"device":1,"inode":2},"uid":)" +
            uid + "}}");
    };
    // The second place where a uid travels: the domain of a user's job, three objects deeper than
    // in an ownership request.
    const auto userStop = [](const std::string& uid) {
        return jobWithRequest(R"({"change":{"_0":{"stopJob":{"label":"l","domain":{"gui":{"uid":)" + uid +
                              R"(}},"expecting":{"notLoaded":{}}}},"identity":null}})");
    };
    // A plain conversion to 32 bits would turn these into real ids: 4294967296 becomes 0, which is
    // root, -1 becomes 4294967295, and 501.5 becomes 501. The reader has to reject them instead.
    for (const char* bad : {"-1", "4294967296", "18446744073709551615", "501.5", "\"501\"", "null"}) {
        SCOPED_TRACE(bad);
        expectDecodingFails(ownApp(bad));
        expectDecodingFails(userStop(bad));
    }
    // Both ends of the range decode. The reader checks only the form of the number, so 0 passes
    // here as well.
    EXPECT_EQ(json::parse(ownApp("4294967295")).get<PrivilegedJob>().request.ownApp()->uid, 4294967295u);
    EXPECT_EQ(json::parse(ownApp("0")).get<PrivilegedJob>().request.ownApp()->uid, 0u);
    EXPECT_EQ(json::parse(userStop("4294967295"))
                  .get<PrivilegedJob>()
                  .request.change()
                  ->change.as<SystemChange::StopJob>()
                  ->domain.uid(),
              4294967295u);
}

// Unlike unknown keys, which are ignored, a missing or mistyped field is an error. That includes
// an absent identity in a change, where null would be accepted. Only the kind of error is checked,
// since the wording differs from case to case.
TEST(PrivilegedJobWire, MissingOrMistypedPayloadFails) {
    for (
        const std::string text : {
            R"({"request":{"maintenance":{"ids":["a"]}},"command":"c"})",
            R"({"request":{"maintenance":{"ids":"a","token":"t"}},"command":"c"})",
            R"({"request":{"maintenance":{"ids":[1],"token":"t"}},"command":"c"})",
            R"({"request":{"maintenance":[],"command":"c"}})",
            R"({"request":{"removal":{"policy":"everything","paths":[],"stops":{}}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":[]}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":[],"stops":[]}},"command":"c"})",
            R"({"request":{"change":{"stopJob":{}}},"command":"c"})",
            R"({"request":{"change":{"_0":{"setAppExtension":{"bundleID":"b","enabled":true}}}},"command":"c"})",
            R"({"request":{"change":{"_0":{"setAppExtension":{"bundleID":"b","enabled":"yes"}}}},"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app"}},"command":"c"})",
            // Requests are never stored: one without the confirmed entries is no request.
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501}},"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501,"identity":null}},"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501,"identity":{"device":1}}},"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501,"identity":{"device":1,"inode":-2}}},"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501,"identity":{"device":1.5,"inode":2}}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":["/p"],"stops":{}}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":["/p"],"identities":{},"stops":{}}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":["/p"],"identities":[7],"stops":{}}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":["/p"],"identities":[{"device":1,"inode":2,"birth":1.5}],"stops":{}}},"command":"c"})",
            R"({"request":{"removal":{"policy":"junk","paths":["/p"],"identities":[{"device":1,"inode":2,"birth":"1"}],"stops":{}}},"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501}}})",
            R"({"command":"c"})",
            R"({"request":{"ownApp":{"path":"/Applications/A.app","uid":501}},"command":7})",
            R"([])",
        })
        expectDecodingFails(text);
}

// Jobs serve as keys of a hash set, so equal values must have equal hashes, and a difference in
// any confirmed detail must make them unequal.
TEST(PrivilegedJobWire, EqualityAndHashingFollowTheValues) {
    const auto jobs = goldenJobs();
    std::unordered_set<PrivilegedJob> set;
    for (const auto& golden : jobs)
        set.insert(golden.job);
    // No golden job may equal another, or the set would hold fewer entries than the table.
    EXPECT_EQ(set.size(), jobs.size());
    for (const auto& golden : jobs) {
        // Decoded afresh from the text, so a hit in the set rests on the values and not on a
        // shared object.
        const auto copy = json::parse(golden.text).get<PrivilegedJob>();
        EXPECT_TRUE(set.contains(copy)) << golden.name;
        EXPECT_EQ(std::hash<PrivilegedJob>{}(copy), std::hash<PrivilegedJob>{}(golden.job));
    }
    // The same request with another command, one more stop or another confirmed entry is another job.
    const PrivilegedJob removal = jobs[2].job;
    // A single trailing space in the command is enough to make another job.
    EXPECT_NE(PrivilegedJob(removal.request, removal.command + " "), removal);
    // Copies the payload out of the request, so each variation starts from the unchanged original
    // and differs in one point.
    auto moreStops = *removal.request.removal();
    moreStops.stops.emplace("/Library/LaunchDaemons/other.plist", stopDaemon());
    EXPECT_NE(PrivilegedRequest(moreStops), removal.request);
    auto otherEntry = *removal.request.removal();
    // Relies on the chosen golden job having an identity for its first path; its inode goes from 7
    // to 8.
    otherEntry.identities[0]->inode += 1;
    EXPECT_NE(PrivilegedRequest(otherEntry), removal.request);
    auto nothingThere = *removal.request.removal();
    // An empty identity means that no entry was confirmed, which must not compare equal to a known
    // one.
    nothingThere.identities[0].reset();
    EXPECT_NE(PrivilegedRequest(nothingThere), removal.request);
    EXPECT_NE(PrivilegedRequest::ownApp("/A.app", 501, FileID{1, 2}),
              PrivilegedRequest::ownApp("/A.app", 501, FileID{1, 3}));
}

TEST(PrivilegedJobWire, DefaultRequestIsAnEmptyMaintenanceRequest) {
    const PrivilegedJob job;
    // The accessor gives a null pointer when the request holds another case, so this has to be
    // asserted before the next line dereferences it.
    ASSERT_NE(job.request.maintenance(), nullptr);
    EXPECT_TRUE(job.request.maintenance()->ids.empty());
    EXPECT_TRUE(job.command.empty());
}

// Sets every local field to something other than its default, so that a field slipping into the
// JSON or surviving the round trip would show.
TEST(CommandResultWire, EncodesExactlyExitCodeAndOutput) {
    CommandResult result(3, "zwei\nZeilen", true, "Hinweis");
    result.didStart = false;
    const json wire = result;
    EXPECT_EQ(wire, json::parse(R"({"exitCode":3,"output":"zwei\nZeilen"})"));
    EXPECT_EQ(wire.size(), 2u);

    const auto back = wire.get<CommandResult>();
    // What did not travel comes back as the default: not simulated, no notice, started.
    EXPECT_EQ(back, CommandResult(3, "zwei\nZeilen"));
    EXPECT_FALSE(back.isSimulated);
    EXPECT_FALSE(back.notice.has_value());
    EXPECT_TRUE(back.didStart);
}

// The exit code must fit a signed 32-bit number: -2147483648 and 2147483647 are read, and one step
// beyond either is an error instead of wrapping to the other end. Local fields present in the text
// are ignored, as the first example shows.
TEST(CommandResultWire, DecodingRequiresBothKeysAndA32BitExitCode) {
    EXPECT_EQ(json::parse(
                  R"({"output":"o","exitCode":-2147483648,"notice":"n","isSimulated":true,"didStart":false})")
                  .get<CommandResult>(),
              CommandResult(-2147483648, "o"));
    EXPECT_EQ(json::parse(R"({"exitCode":2147483647,"output":""})").get<CommandResult>().exitCode,
              2147483647);
    for (const char* text :
         {R"({"exitCode":0})", R"({"output":""})", R"({"exitCode":2147483648,"output":""})",
          R"({"exitCode":-2147483649,"output":""})", R"({"exitCode":1.5,"output":""})",
          R"({"exitCode":"0","output":""})", R"({"exitCode":0,"output":null})", "[]"}) {
        EXPECT_THROW((void)json::parse(text).get<CommandResult>(), json::exception) << text;
    }
}

TEST(CommandResult, StartsAsAStartedRealRun) {
    const CommandResult result(0, "");
    EXPECT_FALSE(result.isSimulated);
    EXPECT_FALSE(result.notice.has_value());
    EXPECT_TRUE(result.didStart);
    EXPECT_TRUE(result.succeeded());
    EXPECT_FALSE(CommandResult(-1, "").succeeded());
}

TEST(CommandResult, SummaryShowsDoneNoticeOrFailureLine) {
    // didStart is no constructor argument, so a result that never started has to be built in two
    // steps.
    const auto declined = [] {
        CommandResult result(-1, "", false, "Mail läuft.");
        result.didStart = false;
        return result;
    }();
    // On success the output is left out and a notice follows the given text. On failure the output
    // is trimmed at both ends, so "  Wort\n" becomes "Wort", while line breaks inside it stay; if
    // nothing remains, the colon goes too. The same exit code and notice give the notice alone if
    // the run never started, but the line with the code if it did.
    const struct {
        CommandResult result;
        std::string summary;
    } cases[] = {
        {CommandResult(0, "ignored"), "Erledigt."},
        {CommandResult(0, "ignored", false, "Neustart nötig."), "Erledigt. Neustart nötig."},
        {CommandResult(3, "  Wort\n"), "Fehlgeschlagen (Code 3): Wort"},
        {CommandResult(1, " \n \n"), "Fehlgeschlagen (Code 1)"},
        {CommandResult(2, "a\nb\n"), "Fehlgeschlagen (Code 2): a\nb"},
        {declined, "Mail läuft."},
        {CommandResult(-1, "", false, "Mail läuft."), "Fehlgeschlagen (Code -1) Mail läuft."},
        {CommandResult(-1, "x", false, "Hinweis."), "Fehlgeschlagen (Code -1): x Hinweis."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.summary("Erledigt."), c.summary);
}

// A refusal has no channel of its own: it travels as an ordinary result whose output is the
// sentence, so these texts are what the other side receives.
TEST(PrivilegedJobRefusal, TextsInsertThePayloadVerbatimAndTravelAsExitMinusOne) {
    using Refusal = PrivilegedJob::Refusal;
    // Payloads are inserted without quoting or shortening: "x'; rm" keeps its quote, and a list of
    // two paths appears as one string.
    const struct {
        Refusal refusal;
        std::string text;
    } cases[] = {
        {Refusal::unknownTask("x'; rm"), "Der Helfer kennt die Aufgabe x'; rm nicht."},
        {Refusal::notAllowed("/Library/A, /Library/B"),
         "Der Helfer entfernt /Library/A, /Library/B nicht: Der Ort steht nicht auf der Freigabeliste."},
        {Refusal::protectedLabel("com.apple.x"),
         "Der Helfer ändert com.apple.x nicht: Die Kennung gehört zu macOS oder ist nicht eindeutig."},
        {Refusal::unsafePath("/Library/Caches/x"), "Der Helfer ändert /Library/Caches/x nicht: Ein Ordner "
                                                   "auf dem Weg dorthin gehört nicht dem System oder "
                                                   "ist ein Link."},
        {Refusal::notConfirmed("/Applications/A.app"),
         "Der Helfer ändert /Applications/A.app nicht: Dort liegt nicht mehr, was du bestätigt hast."},
        {Refusal::notAdmin(), "Der Helfer führt nur Schritte aus, die Administratorrechte brauchen."},
        {Refusal::notThisCommand(),
         "Nicht ausgeführt: Der Befehl entspricht nicht dem, den die Bestätigung gezeigt hat."},
        {Refusal::empty(), "Der Auftrag an den Helfer war leer."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.refusal.text(), c.text);
        EXPECT_EQ(c.refusal.result(), CommandResult(-1, c.text));
        // A refusal counts as started, so summary() would show it as a failure with its code.
        EXPECT_TRUE(c.refusal.result().didStart);
    }
    // Both the kind and the payload take part in the comparison: the same path under another kind
    // differs, and so does another path under the same kind.
    EXPECT_NE(Refusal::notAllowed("/a"), Refusal::unsafePath("/a"));
    EXPECT_NE(Refusal::notAllowed("/a"), Refusal::notAllowed("/b"));
}

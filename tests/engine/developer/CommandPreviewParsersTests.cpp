/*
 * Feeds fixed tool output to the parsers that turn it into a CommandPreview: bytes to be freed,
 * whether that is an upper bound, an item count, a German summary and an optional error.
 * decimalBytes handles single size texts, and the Docker and Homebrew cases use the same decimal
 * size notation inside whole outputs. simctlIdle and simctlRuntime first take their settings and
 * return the parser that is then applied to the output. Across the tests, output that was read but
 * holds nothing to free is told apart from output that could not be read, and sums stop at the
 * largest 64-bit value.
 */
#include "engine/developer/CommandPreviewParsers.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace parsers = CommandPreviewParsers;
using std::nullopt;

// Builds a successful preview, so the error stays empty. The braces fill the fields by position,
// which ties this helper to their order in CommandPreview.
CommandPreview found(std::int64_t bytes, std::optional<std::int64_t> items, std::string summary,
                     bool upperBound = false) {
    return {bytes, upperBound, items, std::move(summary), nullopt};
}

TEST(CommandPreviewParsersTests, DecimalBytes) {
    // Units are powers of 1000, so 12.5MB is 12,500,000, and a binary unit such as GiB is rejected
    // instead of converted. Text in parentheses after the size is ignored, commas group thousands,
    // and half a byte rounds up to 1. A bare number, a bare unit, a negative or a non-finite value
    // gives nullopt. So does 9300000000000000000B, because it exceeds the 64-bit maximum of about
    // 9.22e18.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"12.5MB (10%)", 12'500'000},
        {"2.5GB (50%)", 2'500'000'000},
        {"  17kB\t", 17'000},
        {"1.2kB", 1'200},
        {"1TB", 1'000'000'000'000},
        {"0B", 0},
        {"0.5B", 1},
        {"1,234.5 MB", 1'234'500'000},
        {"+2MB", 2'000'000},
        {"3 GiB", nullopt},
        {"-1GB", nullopt},
        {"42", nullopt},
        {"MB", nullopt},
        {"", nullopt},
        {"1.5 MBx", nullopt},
        {"12abc MB", nullopt},
        {"inf GB", nullopt},
        {"nan MB", nullopt},
        {"1e300 TB", nullopt},
        {"9300000000000000000B", nullopt},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(parsers::decimalBytes(text), bytes) << text;
}

TEST(CommandPreviewParsersTests, DockerSystemDF) {
    const std::string unreadable = "Die Ausgabe von docker system df war nicht lesbar.";
    // The measured amount adds only containers and build cache: 200 MB and 1.3 GB make 1.5 GB. The
    // 1.5 GB for images is a different figure that appears only in the text, as images with names
    // are kept, and volumes add nothing. The result is marked as an upper bound. The output counts
    // as unreadable when no line is an object with a text type and a readable amount, as with the
    // plain table or a numeric type.
    const std::pair<std::string, CommandPreview> cases[] = {
        {R"j({"Active":"2","Reclaimable":"1.5GB (60%)","Size":"2.5GB","TotalCount":"7","Type":"Images"}
{"Active":"0","Reclaimable":"200MB (100%)","Size":"200MB","TotalCount":"3","Type":"Containers"}
{"Active":"1","Reclaimable":"0B (0%)","Size":"3GB","TotalCount":"2","Type":"Local Volumes"}
{"Active":"0","Reclaimable":"1.3GB","Size":"1.3GB","TotalCount":"40","Type":"Build Cache"}
)j",
         found(1'500'000'000, nullopt,
               "Gestoppte Container und Build-Cache: bis zu 1,5 GB, dazu Images ohne Namen. Ungenutzte "
               "Images mit Namen (1,5 GB) und Volumes bleiben erhalten.",
               true)},
        // Only a type outside the three is still readable; the later of two lines wins; a line
        // indented before its "{" and one with a binary unit are skipped.
        {"{\"Type\":\"Local Volumes\",\"Reclaimable\":\"5GB\"}\n"
         "{\"Type\":\"Containers\",\"Reclaimable\":\"9MB\"}\r\n"
         "{\"Type\":\"Containers\",\"Reclaimable\":\"1MB\"}\n"
         "  {\"Type\":\"Build Cache\",\"Reclaimable\":\"7GB\"}\n"
         "{\"Type\":\"Images\",\"Reclaimable\":\"3GiB\"}\n",
         found(1'000'000, nullopt,
               "Gestoppte Container und Build-Cache: bis zu 1 MB, dazu Images ohne Namen. Ungenutzte "
               "Images mit Namen (0 Byte) und Volumes bleiben erhalten.",
               true)},
        {"", CommandPreview::failed(unreadable)},
        {"TYPE TOTAL ACTIVE SIZE RECLAIMABLE\nImages 3 1 1GB 500MB (50%)\n",
         CommandPreview::failed(unreadable)},
        {"{\"Type\":5,\"Reclaimable\":\"1MB\"}\n{\"Type\":\"Images\"}\n{broken\n[1,2]\n",
         CommandPreview::failed(unreadable)},
    };
    for (const auto& [output, preview] : cases)
        EXPECT_EQ(parsers::dockerSystemDF(output), preview) << output;
}

TEST(CommandPreviewParsersTests, BrewCleanupDryRun) {
    // Each line starting exactly with "Would remove: " counts as an item, whether or not it has a
    // size: two sizes of 1.2 and 3.4 MB among four lines give 4.6 MB and 4 items. In "(42 files,
    // 3.4MB)" the size is the part after the comma. A readable total stated by Homebrew beats the
    // sum, 9.9 over 1.2 MB, but without any item line it is ignored and the result is zero. A size
    // too large for 64 bits, like 9999999999TB, still counts as an item but adds no bytes.
    const std::pair<std::string, CommandPreview> cases[] = {
        {"Would remove: /opt/homebrew/Cellar/a/1.0 (1.2MB)\n"
         "Would remove: /opt/homebrew/Cellar/b/2.0 (42 files, 3.4MB)\n"
         "Would remove: /Users/x/Library/Caches/Homebrew/c--1.0.tar.gz\n"
         "Would remove: /opt/homebrew/Cellar/d/1 (noise)\n",
         found(4'600'000, 4, "4 alte Versionen und Downloads, zusammen etwa 4,6 MB.")},
        {"Would remove: /x (1.2MB)\n"
         "==> This operation would free approximately 9.9MB of disk space.\n",
         found(9'900'000, 1, "1 alte Version oder Download, zusammen etwa 9,9 MB.")},
        // A stated amount that cannot be read leaves the sum of the lines.
        {"Would remove: /x (2MB)\nThis operation would free approximately lots of disk space.\n",
         found(2'000'000, 1, "1 alte Version oder Download, zusammen etwa 2 MB.")},
        {"==> This operation would free approximately 9.9MB of disk space.\n",
         found(0, 0, "Homebrew hat nichts aufzuräumen.")},
        {"", found(0, 0, "Homebrew hat nichts aufzuräumen.")},
        {"would remove: /x (1MB)\n  Would remove: /y (1MB)\n",
         found(0, 0, "Homebrew hat nichts aufzuräumen.")},
        {"Would remove: /x ()\nWould remove: /y (,,)\nWould remove: /z (9999999999TB)\n",
         found(0, 3, "3 alte Versionen und Downloads, zusammen etwa 0 Byte.")},
    };
    for (const auto& [output, preview] : cases)
        EXPECT_EQ(parsers::brewCleanupDryRun(output), preview) << output;

    // Sums saturate rather than wrap.
    std::string many;
    // One line is 9e18 bytes, which still fits below the limit of about 9.22e18. The second
    // already passes it, so the overflow arises in the addition and not in reading a size.
    for (int i = 0; i < 3; ++i)
        many += "Would remove: /x (9000000TB)\n";
    EXPECT_EQ(parsers::brewCleanupDryRun(many).reclaimableBytes, std::numeric_limits<std::int64_t>::max());
}

TEST(CommandPreviewParsersTests, SimulatorLists) {
    const std::string unreadable = "Die Simulatorliste war nicht lesbar.";
    // The text before and after the JSON object is part of the test, since the parsers must find
    // the object within it. C has a log size that is not a number, and D has neither a name nor a
    // last use and carries the word "false" in place of the boolean.
    const std::string devices = R"(note before
{"devices":{
 "com.apple.CoreSimulator.SimRuntime.iOS-16-0":[
  {"udid":"A","name":"iPhone 14","state":"Shutdown","isAvailable":false,"dataPathSize":1000000,
   "logPathSize":5000,"lastUsedAt":"2024-01-01T10:00:00Z"},
  {"udid":"B","name":"iPad","state":"Shutdown","isAvailable":true,"dataPathSize":7,
   "lastUsedAt":"2024-06-29T12:00:00+02:00"}],
 "com.apple.CoreSimulator.SimRuntime.iOS-17-0":[
  {"udid":"C","name":"iPhone 15","state":"Shutdown","isAvailable":false,"dataPathSize":2000000,
   "logPathSize":"many"},
  {"udid":"D","state":"Booted","isAvailable":"false","dataPathSize":9}]}}
trailing)";
    // A and C add up to 1,000,000 + 2,000,000 bytes. A's 5,000 bytes of logs are not included by
    // this parser, and D is not counted because its isAvailable is a string.
    EXPECT_EQ(parsers::simctlUnavailable(devices),
              found(3'000'000, 2, "2 Simulatoren ohne installierte Laufzeit, zusammen 3 MB."));
    EXPECT_EQ(parsers::simctlUnavailable(R"({"devices":{"r":[{"isAvailable":false,"dataPathSize":1000}]}})"),
              found(1'000, 1, "1 Simulator ohne installierte Laufzeit, zusammen 1 kB."));
    // A device without isAvailable is not taken for orphaned. The list is readable, so the answer
    // is a measured zero and not an error.
    EXPECT_EQ(parsers::simctlUnavailable(R"({"devices":{"r":[{"isAvailable":true}, {}]}})"),
              found(0, 0, "Es gibt keine verwaisten Simulatoren."));

    // The cutoff is 2024-06-29T10:00:00Z: B was last used exactly then.
    const auto now = std::chrono::sys_days(std::chrono::year(2024) / 9 / 27) + std::chrono::hours(10);
    struct Case {
        std::vector<std::string> udids;
        CommandPreview preview;
    };
    // Here the logs do count: A is 1,000,000 + 5,000 bytes, and with C the sum is 3,005,000, C's
    // unreadable log size adding nothing. An id that is no longer listed is passed over. A single
    // device in use fails the whole preview, even beside idle ones. B does so by its last use,
    // which equals the cutoff, because 12:00 at +02:00 is 10:00 UTC; D, which is booted and has no
    // last use, does so too, and is called "Ein Simulator" for lack of a name.
    const Case cases[] = {
        {{"A", "C", "gone"}, found(3'005'000, 2, "2 Simulatoren, zusammen 3 MB.")},
        {{"A"}, found(1'005'000, 1, "1 Simulator, zusammen 1 MB.")},
        {{"gone"}, found(0, 0, "Diese Simulatoren gibt es nicht mehr.")},
        {{"A", "B"},
         CommandPreview::failed(
             "iPad wurde inzwischen genutzt. Öffne die Wartung erneut, damit er nicht gelöscht "
             "wird.")},
        {{"D", "A"},
         CommandPreview::failed("Ein Simulator wurde inzwischen genutzt. Öffne die Wartung erneut, damit er "
                                "nicht gelöscht wird.")},
    };
    // The ids, the limit of 90 days and the time are bound first, and the returned parser is then
    // applied to the list. Passing a fixed time keeps the result independent of the clock.
    for (const Case& c : cases)
        EXPECT_EQ(parsers::simctlIdle(c.udids, 90, now)(devices), c.preview) << c.udids.front();
    // One second later B would have been idle.
    EXPECT_EQ(parsers::simctlIdle({"B"}, 90, now + std::chrono::seconds(1))(devices).error, nullopt);

    // A last use not written as an internet date-time does not count as a use.
    for (const std::string date : {"2024-09-27T10:00:00.5Z", "2024-09-27 10:00:00Z", "2024-09-27T10:00:00",
                                   "2024-02-30T10:00:00Z", "2024-09-27T25:00:00Z", "yesterday"}) {
        // The device has no state and no size, so only its date could mark it as used. The first
        // three spellings name the very moment of now, so reading any of them as a use would
        // produce an error here.
        const std::string list = R"({"devices":{"r":[{"udid":"X","lastUsedAt":")" + date + R"("}]}})";
        EXPECT_EQ(parsers::simctlIdle({"X"}, 90, now)(list).error, nullopt) << date;
    }

    // These have no devices, a devices value of the wrong type, a runtime that holds an object in
    // place of a list, a device that is a number, or an outer object that is never closed. Each is
    // an error, unlike the empty device object above, which was merely not counted.
    for (const std::string& output :
         {std::string(""), std::string("{}"), std::string(R"({"devices":[]})"),
          std::string(R"({"devices":{"r":{"udid":"A"}}})"), std::string(R"({"devices":{"r":[1]}})"),
          std::string("} {\"devices\":{}")}) {
        EXPECT_EQ(parsers::simctlUnavailable(output), CommandPreview::failed(unreadable)) << output;
        EXPECT_EQ(parsers::simctlIdle({"A"}, 90, now)(output), CommandPreview::failed(unreadable)) << output;
    }
}

TEST(CommandPreviewParsersTests, RuntimeList) {
    // Runtimes are looked up by their key. Only U2 states that it is not deletable and is refused;
    // U3 leaves that out and is accepted, its unreadable size counting as zero while the item
    // still counts. U4 is not an object, so it is treated like U9, which is not in the list at
    // all.
    const std::string list = R"({
 "U1":{"identifier":"U1","deletable":true,"sizeBytes":7500000000},
 "U2":{"deletable":false,"sizeBytes":9000000000},
 "U3":{"sizeBytes":"big"},
 "U4":[]})";
    const std::pair<std::string, CommandPreview> cases[] = {
        {"U1", found(7'500'000'000, 1, "Gibt etwa 7,5 GB frei.")},
        {"U2",
         CommandPreview::failed("macOS lässt diese Laufzeit nicht löschen; sie gehört zu Xcode selbst.")},
        {"U3", found(0, 1, "Gibt etwa 0 Byte frei.")},
        {"U4", found(0, 0, "Diese Laufzeit ist nicht mehr installiert.")},
        {"U9", found(0, 0, "Diese Laufzeit ist nicht mehr installiert.")},
    };
    for (const auto& [uuid, preview] : cases)
        EXPECT_EQ(parsers::simctlRuntime(uuid)(list), preview) << uuid;
    // An array at the top is an unreadable list, not a list in which the runtime is missing.
    EXPECT_EQ(parsers::simctlRuntime("U1")("[]"),
              CommandPreview::failed("Die Liste der Simulator-Laufzeiten war nicht lesbar."));
}

TEST(CommandPreviewParsersTests, TartList) {
    // Sizes are in units of 1,000,000,000 bytes. The tag and the digest entry of the first case
    // come out as one template of 20 GB, so the same image is not counted twice. An entry whose
    // size is a string still counts as an item but adds nothing, and 1e300 is held at the 64-bit
    // maximum, shown as 9,22 EB. Only a list with entries is marked as an upper bound.
    const std::pair<std::string, CommandPreview> cases[] = {
        {R"([{"Name":"ghcr.io/x/macos:14","Size":20,"Source":"oci"},
             {"Name":"ghcr.io/x/macos@sha256:abc","Size":20.9,"Source":"oci"}])",
         found(20'000'000'000, 1, "1 Vorlage im Cache, zusammen etwa 20 GB.", true)},
        {R"(Warning: x
            [{"Name":"a:1","Size":3},{"Name":"b:2","Size":"4"}])",
         found(3'000'000'000, 2, "2 Vorlagen im Cache, zusammen etwa 3 GB.", true)},
        {"[]", found(0, 0, "Der Cache von tart ist leer.")},
        {R"([{"Name":"a","Size":1e300}])", found(std::numeric_limits<std::int64_t>::max(), 1,
                                                 "1 Vorlage im Cache, zusammen etwa 9,22 EB.", true)},
    };
    for (const auto& [output, preview] : cases)
        EXPECT_EQ(parsers::tartOCIList(output), preview) << output;
    // One element that is not an object spoils the whole list, even next to a valid one, and a
    // single object outside a list is not accepted either.
    for (const std::string output : {"", "][", "[1]", "[{}, 2]", "{\"Name\":\"a\"}", "[{\"Name\":"})
        EXPECT_EQ(parsers::tartOCIList(output),
                  CommandPreview::failed("Die Ausgabe von tart war nicht lesbar."))
            << output;
}

TEST(CommandPreviewParsersTests, ExplainFailure) {
    // The first line with content is quoted as it stands, with its indentation; the lines after it
    // are dropped. The messages about an unreachable Docker are recognised even behind another
    // line, as in the case that starts with x, and replace the quotation with advice.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Die Vorschau ist fehlgeschlagen."},
        {"\n\r\n", "Die Vorschau ist fehlgeschlagen."},
        {"\n\nError: No such keg\nmore\n", "Die Vorschau ist fehlgeschlagen: Error: No such keg"},
        {"  indented: kept as it is\n", "Die Vorschau ist fehlgeschlagen:   indented: kept as it is"},
        {"x\nCannot connect to the Docker daemon at unix:///var/run/docker.sock.\n",
         "Docker läuft nicht. Starte Docker, um den Gewinn zu messen."},
        {"error: failed to connect to the docker API at npipe",
         "Docker läuft nicht. Starte Docker, um den Gewinn zu "
         "messen."},
    };
    for (const auto& [output, text] : cases)
        EXPECT_EQ(parsers::explainFailure(output), text) << output;

    // An endless line is cut on a character boundary.
    const std::string shown = parsers::explainFailure(std::string(999, 'x') + "ääää");
    EXPECT_EQ(shown, "Die Vorschau ist fehlgeschlagen: " + std::string(999, 'x') + "…");
}

// Whatever a tool prints, every parser answers with a value, and nothing hostile is ever read as
// space to free: no crash, no throw, no measurement.
TEST(CommandPreviewParsersTests, HostileOutput) {
    // 131 is odd, so the sequence passes through all 256 byte values before it repeats. The 4096
    // bytes hold each value 16 times, and they are the same on every run.
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 131 + 7) % 256);
    // The braces are balanced, one for devices and 100,000 inside it, so this is well-formed JSON.
    // What makes it hard is the depth, which could exhaust the stack of a parser that recurses for
    // each level.
    std::string deepObject = "{\"devices\":";
    for (int i = 0; i < 100'000; ++i)
        deepObject += "{\"A\":";
    deepObject += "1" + std::string(100'001, '}');
    // Readable but for its size, and it would measure one byte.
    const std::string oversized =
        R"({"devices":{"r":[{"isAvailable":false,"dataPathSize":1}]},"A":{},"pad":")" +
        std::string(parsers::outputLimit, ' ') + "\"}";
    const std::pair<std::string, std::string> cases[] = {
        {"garbage", garbage},
        {"deep arrays", std::string(100'000, '[') + std::string(100'000, ']')},
        {"deep objects", deepObject},
        {"oversized", oversized},
    };
    const auto now = std::chrono::system_clock::now();
    for (const auto& [name, output] : cases) {
        // Both no measurement and a measured zero are accepted, because the Homebrew parser
        // answers text without item lines with zero and no error. For that reason only
        // simctlUnavailable is required to report an error below.
        for (const CommandPreview& preview :
             {parsers::simctlUnavailable(output), parsers::simctlIdle({"A"}, 90, now)(output),
              parsers::simctlRuntime("A")(output), parsers::tartOCIList(output),
              parsers::dockerSystemDF(output), parsers::brewCleanupDryRun(output)})
            EXPECT_EQ(preview.reclaimableBytes.value_or(0), 0) << name;
        EXPECT_TRUE(parsers::simctlUnavailable(output).error) << name;
        EXPECT_FALSE(parsers::explainFailure(output).empty()) << name;
    }
}

} // namespace
} // namespace kestrane

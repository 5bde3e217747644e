/*
 * Runs the widget program as a child with `--dump` and checks the JSON it prints: timeline
 * entries, texts, reload policy and links. The tests first write the session and summary records
 * into the data folder, then start the child, which reads them there. A fixed `--now` makes dates
 * and countdowns repeatable. The last test goes another way: it calls the providers in this
 * process and compares their live readings with what the system's own tools report.
 */
#include "shared/suitefiles/JsonText.h"
#include "shared/widgets/KeepAwakeSnapshot.h"
#include "tests/fixtures/TempDir.h"
#include "widgets/providers/FreeSpaceProvider.h"
#include "widgets/providers/MacStateProvider.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

namespace {

using namespace kestrane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The widget program's toolOutput for a command line, in the session locale `locale` (variables for
// env), over this test's data dataFolder.
nlohmann::json dump(const std::string& arguments,
                    const std::string& locale = "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8") {
    // `locale` goes to `env` as plain arguments, so it can set variables or remove them with `-u`,
    // for the child alone. `arguments` is not quoted either, so the shell splits it into separate
    // words.
    const std::string command =
        "env " + locale + " '" + std::string(KESTRANE_WIDGET_PATH) + "' --dump " + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    // `fread` returns 0 at the end of the output, which ends the loop. The buffer carries no
    // terminator, so the length is passed along.
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, got);
    const int status = ::pclose(pipe);
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value. A
    // failure is recorded and the caller still gets whatever could be parsed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    // With exceptions switched off, malformed output gives a discarded value instead of throwing.
    return nlohmann::json::parse(text, nullptr, false);
}

fs::path dataFolder() {
    // XDG_DATA_HOME must be set before these tests run; the child inherits it and so looks in the
    // same place.
    const fs::path path = fs::path(std::getenv("XDG_DATA_HOME")) / "Kestrane";
    fs::create_directories(path);
    return path;
}

std::vector<std::string> shownTexts(const nlohmann::json& entry) {
    return entry.at("texts").get<std::vector<std::string>>();
}

// Well after this machine's boot, so that a session starting an hour before it counts.
constexpr const char* dumpNow = "2031-06-01T12:00:00Z";
const auto dumpDate = *JsonText::parseIsoDate(dumpNow);

// The session starts at 11:00 UTC, an hour before `dumpNow`. An `endIn` of 10 minutes ends it at
// 12:10; without one it stays open.
void writeSession(std::optional<Clock::duration> endIn) {
    std::optional<Clock::time_point> end;
    if (endIn) end = dumpDate + *endIn;
    KeepAwakeSnapshot{
        KeepAwakeSnapshot::Session{dumpDate - 1h, end, std::nullopt, false, true, true, std::nullopt}}
        .write(dataFolder() / KeepAwakeSnapshot::fileName);
}

TEST(WidgetDump, KeepAwakeTimelines) {
    // Replaces any session an earlier test left behind. The temporary stream closes at the end of
    // the statement, so the text is written out before the child starts.
    std::ofstream(dataFolder() / KeepAwakeSnapshot::fileName) << "{}";
    auto shown = dump(std::string("KeepAwake --now ") + dumpNow);
    ASSERT_EQ(shown["entries"].size(), 1u);
    EXPECT_EQ(shownTexts(shown["entries"][0]),
              (std::vector<std::string>{"Wach halten", "Aus", "Klicke, um deinen Mac wach zu halten."}));
    EXPECT_EQ(shown["policy"], (nlohmann::json{{"kind", "never"}}));

    writeSession(10min);
    shown = dump(std::string("KeepAwake --family medium --now ") + dumpNow);
    // One entry for now and one for the end at 12:10, where the text falls back to "Aus". The
    // reload follows at 12:15, fifteen minutes after `dumpNow`, so the second entry has to cover
    // the time between.
    ASSERT_EQ(shown["entries"].size(), 2u);
    EXPECT_EQ(shown["entries"][0]["date"], dumpNow);
    const auto first = shownTexts(shown["entries"][0]);
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[1], "0:10:00");
    // `rfind(text, 0) == 0` tests for a prefix only, which leaves the time after it unchecked.
    EXPECT_EQ(first[2].rfind("bis ", 0), 0u);
    EXPECT_EQ(first[3].rfind("seit ", 0), 0u);
    EXPECT_EQ(first[4], "Display bleibt an");
    EXPECT_EQ(shown["entries"][1]["date"], "2031-06-01T12:10:00Z");
    EXPECT_EQ(shownTexts(shown["entries"][1])[1], "Aus");
    EXPECT_EQ(shown["policy"], (nlohmann::json{{"kind", "after"}, {"date", "2031-06-01T12:15:00Z"}}));
    EXPECT_EQ(shown["links"], (nlohmann::json{{"keepAwake", "kestrane://open/keepAwake"}}));
}

TEST(WidgetDump, OverviewAndLastCleanup) {
    // The reload comes 900 s after now. An end at 600 s falls before it and needs an entry of its
    // own; an end at exactly 900 s is left to the reload.
    for (const auto& [endIn, entries] : {std::pair{600s, 2u}, {900s, 1u}}) {
        writeSession(endIn);
        const auto shown = dump(std::string("MacOverview --now ") + dumpNow);
        EXPECT_EQ(shown["entries"].size(), entries) << endIn.count();
        EXPECT_EQ(shown["family"], "large");
        EXPECT_EQ(shown["links"].size(), 3u);
    }
    // A summary without "lastFreed" is not a summary.
    std::ofstream(dataFolder() / "widget.json") << R"({"lastCleanup":"2031-05-30T12:00:00Z"})";
    const auto shown = dump(std::string("FreeSpace --family medium --now ") + dumpNow);
    const auto first = shownTexts(shown["entries"][0]);
    // The clean-up lines close the list, so counting from the back finds them however many texts
    // the free-space part puts in front.
    EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
              (std::vector<std::string>{"Noch nichts aufgeräumt", "Öffne Kestrane für einen Scan."}));
    std::ofstream(dataFolder() / "widget.json")
        << R"({"lastCleanup":"2031-05-29T12:00:00Z","lastFreed":1500000})";
    const auto cleaned =
        shownTexts(dump(std::string("FreeSpace --family medium --now ") + dumpNow)["entries"][0]);
    // From 29 May to 1 June, both at 12:00 UTC, is three days. Sizes use decimal units, so 1500000
    // bytes read as 1,5 MB.
    EXPECT_EQ(std::vector<std::string>(cleaned.end() - 2, cleaned.end()),
              (std::vector<std::string>{"vor 3 Tagen", "1,5 MB freigegeben"}));
}

TEST(WidgetDump, PreviewIsTheSampleWhateverTheFilesSay) {
    // An idle record would show "Aus". The running countdown expected below proves that the
    // preview does not use it.
    std::ofstream(dataFolder() / KeepAwakeSnapshot::fileName) << "{}";
    const auto shown = dump(std::string("KeepAwake --family medium --preview --now ") + dumpNow);
    ASSERT_EQ(shown["entries"].size(), 1u);
    EXPECT_FALSE(shown.contains("policy"));
    const auto first = shownTexts(shown["entries"][0]);
    EXPECT_EQ(first[1], "1:15:00");
    EXPECT_EQ(first.back(), "Display bleibt an");
    const auto state =
        shownTexts(dump(std::string("MacState --family medium --preview --now ") + dumpNow)["entries"][0]);
    // The full list can be compared because the preview shows sample values rather than this
    // machine's readings.
    EXPECT_EQ(state,
              (std::vector<std::string>{"Zustand", "Speicherdruck", "Normal", "Ausgelagert", "583,6 MB",
                                        "Akku", "78\u00a0%", "Seit dem Neustart", "3 Tg."}));
}

// German users often run an English or a bare C session; the widgets still speak German throughout,
// and a German locale of the user's own keeps its conventions.
TEST(WidgetDump, FormatsInGermanWhateverTheSessionLocale) {
    std::ofstream(dataFolder() / "widget.json")
        << R"({"lastCleanup":"2031-05-29T12:00:00Z","lastFreed":1500000})";
    // Byte counts are the suite's own, the same everywhere; the percentage follows the locale.
    const std::string german = "78\u00a0%";
    // LC_ALL outranks LANG, so it has to be removed with `-u` before LANG alone can decide. A
    // French session still gets the German percentage, while the Swiss German one keeps its own
    // form without the space.
    for (const auto& [locale, percent] : {
             std::pair<std::string, std::string>{"-u LC_ALL LANG=en_US.UTF-8", german},
             {"LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8", german},
             {"LC_ALL=C.UTF-8 LANG=C.UTF-8", german},
             {"-u LC_ALL -u LANG", german},
             {"LC_ALL=fr_FR.UTF-8 LANG=fr_FR.UTF-8", german},
             {"LC_ALL=de_CH.UTF-8 LANG=de_CH.UTF-8", "78%"},
         }) {
        const auto cleaned =
            shownTexts(dump(std::string("FreeSpace --family medium --now ") + dumpNow, locale)["entries"][0]);
        EXPECT_EQ(std::vector<std::string>(cleaned.end() - 2, cleaned.end()),
                  (std::vector<std::string>{"vor 3 Tagen", "1,5 MB freigegeben"}))
            << locale;
        const auto state = shownTexts(
            dump(std::string("MacState --family medium --preview --now ") + dumpNow, locale)["entries"][0]);
        EXPECT_EQ(state,
                  (std::vector<std::string>{"Zustand", "Speicherdruck", "Normal", "Ausgelagert", "583,6 MB",
                                            "Akku", percent, "Seit dem Neustart", "3 Tg."}))
            << locale;
    }
}

TEST(WidgetDump, RefusesWhatItCannotShow) {
    // In turn: an unknown widget name, a family the overview does not come in, a date that does
    // not parse, and an unknown option.
    for (const char* wrong :
         {"Overview", "MacOverview --family small", "KeepAwake --now yesterday", "KeepAwake --x"}) {
        const std::string command =
            std::string("'") + KESTRANE_WIDGET_PATH + "' --dump " + wrong + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // Asking for status 2 exactly keeps a crash, or a program the shell could not find (127),
        // from passing as a refusal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << wrong;
    }
}

// The live sources agree with the system's own tools.
std::string toolOutput(const char* command) {
    // The shell runs the command, so it may contain pipes. If it cannot be started the result is
    // empty; its exit status is not looked at.
    FILE* pipe = ::popen(command, "r");
    std::string text;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    if (pipe != nullptr) ::pclose(pipe);
    return text;
}

TEST(WidgetDump, LiveReadingsMatchTheSystemTools) {
    const widgets::WidgetServices live;
    const auto space = widgets::FreeSpaceProvider::read(Clock::now(), live);
    // `df` prints a heading above the figure, which `tail` drops. `-B1` makes the figure bytes,
    // the unit the provider uses.
    const std::string df = toolOutput("df -B1 --output=avail / | tail -n 1");
    ASSERT_TRUE(space.free);
    // Other programs write meanwhile.
    EXPECT_NEAR(double(*space.free), std::stod(df), 64.0 * 1024 * 1024);

    const auto state = widgets::MacStateProvider::read(Clock::now(), live);
    std::ifstream meminfo("/proc/meminfo");
    std::uint64_t total = 0, free = 0;
    // Each line holds a key, a number and mostly a unit. `ignore` skips the rest of the line, so
    // the next read starts at a key.
    for (std::string key; meminfo >> key;) {
        std::uint64_t kib = 0;
        meminfo >> kib;
        if (key == "SwapTotal:") total = kib * 1024;
        if (key == "SwapFree:") free = kib * 1024;
        meminfo.ignore(64, '\n');
    }
    ASSERT_TRUE(state.swap);
    EXPECT_EQ(state.swap->total, total);
    // The total is fixed and must match exactly, but the used part can move between the two
    // readings.
    EXPECT_NEAR(double(state.swap->used), double(total - free), 16.0 * 1024 * 1024);

    const std::string booted = toolOutput("uptime -s");
    std::tm parts{};
    ASSERT_NE(::strptime(booted.c_str(), "%Y-%m-%d %H:%M:%S", &parts), nullptr);
    // `uptime -s` prints local time without saying whether summer time applies. With -1 `mktime`
    // works that out itself; the 0 left from the initialisation would put a summer boot an hour
    // off.
    parts.tm_isdst = -1;
    ASSERT_TRUE(state.boot);
    EXPECT_LE(std::chrono::abs(*state.boot - Clock::from_time_t(std::mktime(&parts))), 1s);

    // This machine has no battery of its own, so no "Akku" row.
    if (!SystemReadings().battery()) {
        EXPECT_FALSE(state.battery);
    }
}

} // namespace

/*
 * Checks how widget entries turn into what is shown: `WidgetFace` returns maps of texts, flags and
 * tick rates, and `WidgetFormats` returns single strings. Entries are built by hand around one
 * fixed moment, `faceNow`, which is also passed in as the current time, so the results depend on
 * neither the clock nor files. They do depend on the default QLocale, which the whole process
 * shares; the fixture therefore sets German before each test, and one test changes it midway on
 * purpose.
 */
#include "shared/locale/GermanFormats.h"
#include "shared/suitefiles/JsonText.h"
#include "widgets/faces/WidgetFace.h"
#include "widgets/faces/WidgetFormats.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace kestrane;
using namespace kestrane::widgets;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The result is dereferenced unchecked, so `iso` must be a valid date.
Clock::time_point faceDate(const char* iso) {
    return *JsonText::parseIsoDate(iso);
}

const auto faceNow = faceDate("2030-01-01T10:00:00Z");

class WidgetFaceTest : public ::testing::Test {
protected:
    // Set anew for each test, so none relies on the locale an earlier one left.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { kestrane::GermanFormats::apply(); }
};

KeepAwakeSnapshot::Session runningSession(std::optional<Clock::time_point> end,
                                          std::optional<std::string> app = {}, bool frontmostOnly = false,
                                          bool holding = true, bool display = false) {
    // The session started at 09:15 UTC, 45 minutes before `faceNow`. The record takes `display`
    // before `holding`, the reverse of the parameters here; both are bool, so the compiler would
    // not notice a swap.
    return {faceNow - 45min, end, std::move(app), frontmostOnly, display, holding, std::nullopt};
}

QStringList partTexts(const QVariantMap& part) {
    return part.value(QStringLiteral("texts")).toStringList();
}

TEST_F(WidgetFaceTest, KeepAwakeStates) {
    struct Case {
        const char* name;
        std::optional<KeepAwakeSnapshot::Session> session;
        bool large;
        QString text;
        bool countdown;
        QString detail; // a pattern
    };
    // Only a session with an end counts down: 75 minutes left read as 1:15:00. Its detail holds a
    // clock time, so the pattern checks just the shape, while `^$` demands no detail at all. In
    // the last case the name carries a right-to-left override, and the expected text encloses it
    // in the isolate characters U+2068 and U+2069; a plain name such as Xcode stays without them.
    const Case cases[] = {
        {"idle, large", std::nullopt, true, "Aus", false, "^Klicke, um deinen Mac wach zu halten\\.$"},
        {"idle, small", std::nullopt, false, "Aus", false, "^$"},
        {"until", runningSession(faceNow + 75min), true, "1:15:00", true, "^bis \\d\\d:\\d\\d$"},
        {"while the app runs", runningSession(std::nullopt, "Xcode"), true, "Solange Xcode läuft", false,
         "^$"},
        {"frontmost and holding", runningSession(std::nullopt, "Xcode", true, true), true,
         "Solange Xcode vorn ist", false, "^$"},
        {"frontmost, waiting", runningSession(std::nullopt, "Xcode", true, false), false,
         "Pausiert, bis Xcode wieder vorn ist", false, "^$"},
        {"indefinite", runningSession(std::nullopt), true, "An, bis du es beendest", false, "^$"},
        // A name that turns text turns only itself, not the words after it.
        {"a turning name", runningSession(std::nullopt, "\u202Eedocx"), true,
         "Solange \u2068\u202Eedocx\u2069 läuft", false, "^$"},
    };
    for (const auto& c : cases) {
        const QVariantMap state = WidgetFace::keepAwakeState(c.session, c.large, faceNow);
        EXPECT_EQ(state.value("text").toString(), c.text) << c.name;
        EXPECT_EQ(state.value("countdown").toBool(), c.countdown) << c.name;
        EXPECT_TRUE(QRegularExpression(c.detail).match(state.value("detail").toString()).hasMatch())
            << c.name << ": " << state.value("detail").toString().toStdString();
        // Only a countdown changes from second to second; the other states need no tick.
        EXPECT_EQ(state.value("tick").toString(), c.countdown ? "second" : "none") << c.name;
    }
}

TEST_F(WidgetFaceTest, KeepAwakeSinceRowOnlyInMediumWithASession) {
    // The last argument sets `keepsDisplayAwake`, which the medium layout needs for its display
    // line.
    const KeepAwakeEntry running{faceNow, runningSession(faceNow + 10min, std::nullopt, false, true, true)};
    const QVariantMap medium = WidgetFace::of(WidgetKind::keepAwake, WidgetFamily::medium, running, faceNow);
    EXPECT_TRUE(medium.value("since").toString().startsWith("seit "));
    EXPECT_EQ(medium.value("display").toString(), "Display bleibt an");
    const QVariantMap small = WidgetFace::of(WidgetKind::keepAwake, WidgetFamily::small, running, faceNow);
    // A key missing from the map also reads as an empty string, so this holds whether the face
    // leaves the value out or sets it empty.
    EXPECT_EQ(small.value("since").toString(), "");
    EXPECT_EQ(small.value("display").toString(), "");
    // A copy that differs in the display flag alone, so a missing line can have no other cause.
    KeepAwakeEntry dark = running;
    dark.session->keepsDisplayAwake = false;
    EXPECT_EQ(WidgetFace::of(WidgetKind::keepAwake, WidgetFamily::medium, dark, faceNow)
                  .value("display")
                  .toString(),
              "");
    const KeepAwakeEntry idle{faceNow, std::nullopt};
    EXPECT_EQ(
        WidgetFace::of(WidgetKind::keepAwake, WidgetFamily::medium, idle, faceNow).value("since").toString(),
        "");
}

TEST_F(WidgetFaceTest, MacStateRows) {
    struct Row {
        QString title, symbol, value;
        bool attention;
    };
    // Unpacks the variant rows into structs and checks on the way that every row is stacked
    // exactly in the compact layout. The entry's own date serves as the current time.
    auto rows = [](const MacStateEntry& entry, bool compact) {
        std::vector<Row> found;
        for (const QVariant& each : WidgetFace::macStateRows(entry, compact, entry.date)) {
            const QVariantMap row = each.toMap();
            EXPECT_EQ(row.value("stacked").toBool(), compact);
            found.push_back({row.value("title").toString(), row.value("symbol").toString(),
                             row.value("value").toString(), row.value("attention").toBool()});
        }
        return found;
    };
    // Swap is known but unused, and battery and boot are absent, which leaves the pressure row
    // alone.
    MacStateEntry entry{faceNow, MemoryPressure::normal, SwapUsage{100, 0}, std::nullopt, std::nullopt};
    auto found = rows(entry, false);
    ASSERT_EQ(found.size(), 1u) << "no swap row at 0 bytes, no battery row without a battery";
    EXPECT_EQ(found[0].value, "Normal");
    EXPECT_FALSE(found[0].attention);

    // `entry` is changed in place from here on. After this loop its pressure stays critical, and
    // the swap checks below build on that.
    for (const auto& [pressure, word] :
         {std::pair{MemoryPressure::warning, "Erhöht"}, {MemoryPressure::critical, "Hoch"}}) {
        entry.pressure = pressure;
        found = rows(entry, false);
        EXPECT_EQ(found[0].value, word);
        EXPECT_TRUE(found[0].attention);
    }
    // With swap in use, its row joins the pressure row, but only in the full layout.
    entry.swap = SwapUsage{100, 612000000};
    EXPECT_EQ(rows(entry, false).size(), 2u);
    EXPECT_EQ(rows(entry, true).size(), 1u) << "the small layout leaves swap out";
    // Pressure stays absent for the rest of the test. That hides the swap row too, so the battery
    // and uptime checks below each find a single row.
    entry.pressure.reset();
    EXPECT_TRUE(rows(entry, false).empty()) << "swap belongs to the pressure reading";

    struct BatteryCase {
        double level;
        bool charging;
        const char* symbol;
        bool attention;
    };
    // The limit lies at a tenth: 9 % calls for attention, exactly 10 % does not. Charging lifts
    // the warning even at 9 %.
    for (const auto& c :
         {BatteryCase{0.09, false, "battery.75", true}, BatteryCase{0.09, true, "battery.100.bolt", false},
          BatteryCase{0.1, false, "battery.75", false}}) {
        entry.battery = BatteryState{c.level, c.charging};
        found = rows(entry, false);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].title, "Akku");
        EXPECT_EQ(found[0].symbol, c.symbol) << c.level << c.charging;
        EXPECT_EQ(found[0].attention, c.attention) << c.level << c.charging;
        EXPECT_EQ(found[0].value, QString::number(qRound(c.level * 100)) + QStringLiteral("\u00a0%"));
    }
    entry.battery.reset();
    // 604800 s are seven days, the first moment at which a restart is recommended. One second less
    // keeps the ordinary title.
    for (const auto& [uptime, title, attention] :
         {std::tuple{604800s, "Neustart empfohlen", true}, {604799s, "Seit dem Neustart", false}}) {
        entry.boot = faceNow - uptime;
        found = rows(entry, false);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].title, title);
        EXPECT_EQ(found[0].attention, attention);
    }
    // `entry` still holds the last boot of the loop, 604799 s ago: 6 days, 23 hours, 59 minutes
    // and 59 seconds. Two units are shown and the rest is cut off, not rounded up to seven days.
    EXPECT_EQ(rows(entry, false)[0].value, "6 Tg., 23 Std.");
}

TEST_F(WidgetFaceTest, FreeSpaceParts) {
    const auto cleaned = [](std::optional<Clock::time_point> date, std::int64_t freed) {
        return std::optional(WidgetSummary{date, freed});
    };
    const auto part = [](const FreeSpaceEntry& entry) { return WidgetFace::freeSpacePart(entry); };
    // Free comes before total. The bar shows the used share: 1 - 312/1000 = 0.688.
    auto space = part({faceNow, 312000000000, 1000000000000, std::nullopt});
    EXPECT_EQ(partTexts(space), (QStringList{"Freier Speicher", "312 GB", "von 1 TB"}));
    EXPECT_NEAR(space.value("fraction").toDouble(), 0.688, 1e-9);
    EXPECT_FALSE(space.value("low").toBool());
    EXPECT_TRUE(part({faceNow, 99, 1000, std::nullopt}).value("low").toBool());
    // A total of 0 allows no share, so the bar and the "von" text both go, while the free figure
    // stays.
    space = part({faceNow, 5, 0, std::nullopt});
    EXPECT_EQ(partTexts(space), (QStringList{"Freier Speicher", "5 Byte"}));
    EXPECT_FALSE(space.value("hasBar").toBool());
    // A known total does not help when the free figure is missing.
    space = part({faceNow, std::nullopt, 1000, std::nullopt});
    EXPECT_EQ(partTexts(space), (QStringList{"Freier Speicher", "Nicht lesbar"}));
    EXPECT_FALSE(space.value("hasBar").toBool());

    const auto last = [](const FreeSpaceEntry& entry) {
        return partTexts(WidgetFace::lastCleanupPart(entry, faceNow));
    };
    const QStringList nothing{"Zuletzt aufgeräumt", "Noch nichts aufgeräumt",
                              "Öffne Kestrane für einen Scan."};
    EXPECT_EQ(last({faceNow, 1, 2, std::nullopt}), nothing);
    // A summary without a date counts as no clean-up, even with bytes freed. The next case is the
    // reverse: a date with 0 bytes is a clean-up.
    EXPECT_EQ(last({faceNow, 1, 2, cleaned(std::nullopt, 5)}), nothing);
    EXPECT_EQ(last({faceNow, 1, 2, cleaned(faceNow - 72h, 0)}),
              (QStringList{"Zuletzt aufgeräumt", "vor 3 Tagen", "0 Byte freigegeben"}));

    // The small widget shows the space alone; the medium one adds the last clean-up.
    const FreeSpaceEntry entry{faceNow, 1, 2, cleaned(faceNow - 24h, 4200000000)};
    const QVariantMap small = WidgetFace::of(WidgetKind::freeSpace, WidgetFamily::small, entry, faceNow);
    EXPECT_FALSE(small.value("showsLast").toBool());
    EXPECT_FALSE(partTexts(small).contains("Zuletzt aufgeräumt"));
    const QVariantMap medium = WidgetFace::of(WidgetKind::freeSpace, WidgetFamily::medium, entry, faceNow);
    EXPECT_TRUE(partTexts(medium).contains("4,2 GB freigegeben"));
    EXPECT_EQ(medium.value("tick").toString(), "minute");
}

TEST_F(WidgetFaceTest, Formats) {
    struct Case {
        Clock::duration left;
        const char* text;
    };
    // A started second counts in full, so 200 ms still show 0:00:01, and a moment already past
    // stays at 0:00:00 instead of going negative. Hours do not turn into days: 30 hours read
    // 30:00:00.
    for (const auto& c : {Case{59s, "0:00:59"}, Case{3601s, "1:00:01"}, Case{200ms, "0:00:01"},
                          Case{-5s, "0:00:00"}, Case{75min, "1:15:00"}, Case{30h, "30:00:00"}})
        EXPECT_EQ(WidgetFormats::countdown(faceNow + c.left, faceNow), c.text);
    EXPECT_EQ(WidgetFormats::relative(faceNow - 24h, faceNow), "gestern");
    EXPECT_EQ(WidgetFormats::relative(faceNow - 5min, faceNow), "vor 5 Minuten");
    EXPECT_EQ(WidgetFormats::uptime(faceNow - 3h, faceNow), "3 Std.");
    // 90 s are cut down to one minute, not rounded up to two.
    EXPECT_EQ(WidgetFormats::uptime(faceNow - 90s, faceNow), "1 Min.");
    // A count above the largest signed 64-bit value shows the same text as that value, rather than
    // wrapping to a negative one.
    EXPECT_EQ(WidgetFormats::memoryBytes(~0ULL),
              WidgetFormats::memoryBytes(std::numeric_limits<std::int64_t>::max()));
}

TEST_F(WidgetFaceTest, FormatsFollowTheLocaleAsItChanges) {
    // The formatters outlive a call; a change of the locale between calls must still show.
    const auto texts = [] {
        // One text from each of three formatters; 26 hours make one day and two hours.
        return QStringList{WidgetFormats::uptime(faceNow - 26h, faceNow),
                           WidgetFormats::relative(faceNow - 5min, faceNow), WidgetFormats::percent(0.5)};
    };
    const QStringList german{"1 Tg., 2 Std.", "vor 5 Minuten", QStringLiteral("50\u00a0%")};
    EXPECT_EQ(texts(), german);
    // Switching to English and back catches both a formatter that keeps its first locale and one
    // that stays with the second.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(texts(), (QStringList{"1 day, 2 hr", "5 minutes ago", "50%"}));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(texts(), german);
}

} // namespace

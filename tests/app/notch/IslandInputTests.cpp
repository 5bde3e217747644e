/*
 * Checks how swipe travel turns into steps and how amounts turn into the island's short texts. The
 * swipe cases feed one object in sequence, because its answer depends on the travel gathered so
 * far, while the text cases are single calls compared with a finished string. Free space, percent
 * and temperature get an explicit US English locale; the alert texts are expected in German.
 */
#include "app/notch/IslandSwipe.h"
#include "app/notch/IslandTexts.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <vector>

using kestrane::ui::IslandSwipe;
using kestrane::ui::IslandTexts;

TEST(IslandSwipeTest, ReportsEachStepOnce) {
    struct Feed {
        double forward;
        bool began;
        bool ended;
        // The steps this one feed must report, not the total of the swipe.
        int steps;
    };
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
    };
    // In the first row the travel goes 50, 130, 180: nothing, then 60 and 120 together, then 180.
    // In the second it goes 70, 10, 130, so 60 is passed twice but reported once. Exactly 60
    // already makes a step, as 30 and 30 show.
    const std::vector<Case> cases = {
        {"steps as travel passes 60, 120, 180",
         {{50, true, false, 0}, {80, false, false, 2}, {50, false, false, 1}}},
        {"backwards takes nothing back",
         {{70, true, false, 1}, {-60, false, false, 0}, {120, false, false, 1}}},
        {"a new swipe starts from zero",
         {{100, true, false, 1}, {30, true, false, 0}, {30, false, false, 1}}},
        {"the end resets", {{59, true, false, 0}, {0, false, true, 0}, {59, false, false, 0}}},
        {"backwards alone reports nothing", {{-300, true, false, 0}, {-10, false, true, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IslandSwipe swipe;
        for (const auto& feed : c.feeds)
            EXPECT_EQ(swipe.feed(feed.forward, feed.began, feed.ended), feed.steps);
    }
}

TEST(IslandTextsTest, FreeSpaceInDecimalUnits) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // 999,499,999,999 bytes still round to 999 GB; one byte more would round to 1000 and so moves
    // up to 1.0 TB. Values below ten carry one decimal, larger ones none.
    for (const auto& c : std::vector<Case>{{999'499'999'999, "999GB"},
                                           {999'500'000'000, "1.0TB"},
                                           {999'000'000, "999MB"},
                                           {5'000'000'000, "5.0GB"},
                                           {9'949'999'999, "9.9GB"},
                                           {12'000'000'000'000, "12TB"}}) {
        SCOPED_TRACE(c.bytes);
        // Removes the plain and the narrow no-break space, so the check does not depend on which
        // one parts number and unit.
        EXPECT_EQ(IslandTexts::free(c.bytes, english).remove(u' ').remove(QChar(0x202F)),
                  QString::fromUtf8(c.text));
    }
    EXPECT_EQ(IslandTexts::percent(0.42, english), u"42%"_qs);
    EXPECT_TRUE(IslandTexts::temperature(47.4, english).startsWith(u"47"_qs));
    EXPECT_TRUE(IslandTexts::temperature(47.4, english).contains(u"C"_qs));
}

TEST(IslandTextsTest, AlertsSayWhatHappened) {
    struct Case {
        const char* kind;
        const char* warning;
        // A negative amount reads like zero, and memory pressure ignores the amount altogether.
        double bytes;
        const char* title;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"scanDone", "", -1, "Scan abgeschlossen", "Kein Müll gefunden."},
        {"scanDone", "", 0, "Scan abgeschlossen", "Kein Müll gefunden."},
        {"scanDone", "", 1'500'000, "Scan abgeschlossen", "1,5 MB gefunden"},
        {"cleaned", "", 2'000'000'000, "Aufgeräumt.", "2 GB frei"},
        {"warning", "lowDisk", 9'900'000'000, "Festplatte fast voll", "9,9 GB frei"},
        {"warning", "lowDisk", -1, "Festplatte fast voll", "0 Byte frei"},
        {"warning", "fullTrash", 3'000'000'000, "Papierkorb fast voll", "3 GB"},
        {"warning", "memoryPressure", 12, "Speicherdruck", "Hoch"},
        {"sample", "", -1, "Kestrane", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + c.warning);
        EXPECT_EQ(IslandTexts::alertTitle(c.kind, c.warning), QString::fromUtf8(c.title));
        EXPECT_EQ(IslandTexts::alertValue(c.kind, c.warning, c.bytes), QString::fromUtf8(c.value));
    }
    // The sample announces its name and nothing after the colon.
    EXPECT_EQ(IslandTexts::announcement(u"sample"_qs, {}, -1), u"Kestrane: "_qs);
}

TEST(IslandTextsTest, CountingRoundsHalvesAwayFromZero) {
    // 1023.5 becomes 1024 bytes and reads 1 kB; 2.5 becomes 3, where rounding to even would give
    // 2.
    EXPECT_EQ(IslandTexts::counting(1023.5, false), u"1 kB frei"_qs);
    EXPECT_EQ(IslandTexts::counting(2.5, true), u"3 Byte gefunden"_qs);
    EXPECT_EQ(IslandTexts::counting(0, false), u"0 Byte frei"_qs);
    // 1e30 does not fit a 64-bit integer, so only the ending is checked.
    EXPECT_EQ(IslandTexts::counting(1e30, true).endsWith(u" gefunden"_qs), true);
}

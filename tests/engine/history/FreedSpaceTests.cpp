#include "engine/history/FreedSpace.h"
#include "engine/history/HistoryId.h"
#include "shared/suitefiles/JsonText.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Outcome = HistoryItem::Outcome;
using Group = FreedSpace::Group;

const Clock::time_point reportNow = *JsonText::parseIsoDate("2025-06-30T12:00:00Z");

// Plain 24-hour days, so the window does not depend on the machine's time zone.
std::optional<Clock::time_point> utcDays(Clock::time_point date, int days) {
    return date + std::chrono::days(days);
}

HistoryItem item(Outcome outcome, std::int64_t size, bool restored = false) {
    HistoryItem i;
    i.id = HistoryId::make();
    i.originalPath = "/x";
    i.size = size;
    i.outcome = outcome;
    if (restored) i.restoredAt = reportNow;
    return i;
}

HistoryEntry entry(std::optional<AppArea> area, Clock::time_point date, std::vector<HistoryItem> items) {
    return {HistoryId::make(), date, area, std::nullopt, std::move(items)};
}

TEST(FreedSpaceSummary, NoEntries) {
    const FreedSpace space({}, reportNow, utcDays);
    EXPECT_TRUE(space.byGroup.empty());
    EXPECT_EQ(space.lastThirtyDays, 0);
    EXPECT_FALSE(space.since);
    EXPECT_TRUE(space.isEmpty());
    for (const auto group : FreedSpace::allGroups())
        EXPECT_EQ(space[group], 0);
}

// The summary lists the groups in this order under these titles.
TEST(FreedSpaceSummary, GroupTitlesInOrder) {
    std::vector<std::string_view> titles;
    for (const auto group : FreedSpace::allGroups())
        titles.push_back(title(group));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Systemmüll", "Persönliche Dateien", "Programme"}));
}

TEST(FreedSpaceSummary, GroupsWindowAndSince) {
    const auto cutoff = reportNow - std::chrono::days(30);
    const std::vector<HistoryEntry> entries = {
        // Uninstall yesterday; the restored item no longer counts.
        entry(AppArea::uninstaller, reportNow - 24h,
              {item(Outcome::trashed, 100, true), item(Outcome::trashed, 50), item(Outcome::failed, 9)}),
        // Vezod Edav and system junk share a group; exactly at the cut-off is outside the window.
        entry(AppArea::vezodEdav, cutoff, {item(Outcome::deleted, 1000)}),
        entry(AppArea::systemJunk, cutoff + 1s, {item(Outcome::deleted, 200), item(Outcome::deleted, -5)}),
        // An iCloud release counts under personal files; long ago it only sets `since`.
        entry(AppArea::cloudOffload, reportNow - std::chrono::days(400),
              {item(Outcome::released, 30), item(Outcome::notReleased, 99)}),
        entry(AppArea::duplicates, reportNow - 1h, {item(Outcome::trashed, 0)}),
        // Areas without a group, entries without an area, and entries that freed nothing count nowhere.
        entry(AppArea::privacy, reportNow - 1h, {item(Outcome::deleted, 77)}),
        entry(AppArea::performance, reportNow - 1h, {item(Outcome::deleted, 77)}),
        entry(std::nullopt, reportNow - std::chrono::days(900), {item(Outcome::deleted, 77)}),
        entry(AppArea::largeFiles, reportNow - std::chrono::days(800), {item(Outcome::refused, 77)}),
    };
    const FreedSpace space(entries, reportNow, utcDays);
    EXPECT_EQ(space[Group::applications], 50);
    EXPECT_EQ(space[Group::systemJunk], 1200);
    EXPECT_EQ(space[Group::personalFiles], 30);
    EXPECT_EQ(space.byGroup.size(), 3u);
    EXPECT_EQ(space.lastThirtyDays, 250);
    EXPECT_EQ(space.since, reportNow - std::chrono::days(400));
    EXPECT_EQ(space.total(), 1280);
}

TEST(FreedSpaceSummary, AdditionsSaturate) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const FreedSpace space(
        {entry(AppArea::systemJunk, reportNow, {item(Outcome::deleted, max - 1), item(Outcome::deleted, 5)}),
         entry(AppArea::uninstaller, reportNow, {item(Outcome::deleted, max - 1)})},
        reportNow, utcDays);
    EXPECT_EQ(space[Group::systemJunk], max);
    EXPECT_EQ(space.lastThirtyDays, max);
    EXPECT_EQ(space.total(), max);
}

TEST(FreedSpaceSummary, CalendarDaysAcrossDaylightSaving) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 30 calendar days before 12:00 on 15 April (summer time) is 12:00 on 16 March (winter time):
    // one hour more than 30 times 24 hours.
    const auto april = *JsonText::parseIsoDate("2025-04-15T10:00:00Z");
    const auto shifted = FreedSpace::currentCalendar()(april, -30);
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ASSERT_TRUE(shifted);
    EXPECT_EQ(*shifted, *JsonText::parseIsoDate("2025-03-16T11:00:00Z"));
    EXPECT_EQ(toString(Group::personalFiles), "personalFiles");
    EXPECT_EQ(freedSpaceGroupFromString("applications"), Group::applications);
}

} // namespace
} // namespace kestrane

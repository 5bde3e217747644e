// The keep-awake texts in German: durations from the locale's short units, the status line of
// each kind of session, and the menu-bar label's content.
#include "app/keepawake/KeepAwakeText.h"

#include <gtest/gtest.h>

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;

// Checks KeepAwakeText as plain functions from values to strings, without a controller or a
// window. The first test formats lengths, the second hands status() Session values built by hand,
// so each result follows from the arguments alone. The expected texts are German down to their
// punctuation and hold only where KeepAwakeText formats in German.
TEST(KeepAwakeTextTest, DurationsLeaveOutZeroParts) {
    // 1440 minutes stay "24 Std." and do not turn into a day. Zero is the exception to leaving out
    // zero parts, as the text would otherwise be empty.
    const std::vector<std::pair<qint64, QString>> minutes{{90, QStringLiteral("1 Std., 30 Min.")},
                                                          {120, QStringLiteral("2 Std.")},
                                                          {45, QStringLiteral("45 Min.")},
                                                          {60, QStringLiteral("1 Std.")},
                                                          {59, QStringLiteral("59 Min.")},
                                                          {1440, QStringLiteral("24 Std.")},
                                                          {0, QStringLiteral("0 Min.")}};
    for (const auto& [value, text] : minutes)
        EXPECT_EQ(KeepAwakeText::duration(value), text) << value;
    const std::vector<std::pair<double, QString>> seconds{{30, QStringLiteral("30 Sek.")},
                                                          {60, QStringLiteral("1 Min.")},
                                                          {90, QStringLiteral("1 Min., 30 Sek.")},
                                                          {300, QStringLiteral("5 Min.")}};
    for (const auto& [value, text] : seconds)
        EXPECT_EQ(KeepAwakeText::seconds(value), text) << value;
    EXPECT_EQ(KeepAwakeText::hours(2), QStringLiteral("2 Std."));
    EXPECT_EQ(KeepAwakeText::minutes(45), QStringLiteral("45 Min."));
    // The character before the percent sign is U+00A0, so an ordinary space there fails the
    // comparison.
    EXPECT_EQ(KeepAwakeText::percent(20), QStringLiteral("20\u00a0%")); // the locale's narrow space
}

TEST(KeepAwakeTextTest, TheStatusLineOfEachSession) {
    const KeepAwake::Date started(std::chrono::seconds(1'800'000'000));
    const auto end = started + 2h;
    const KeepAwake::Session until{KeepAwake::Until{end}, started, true};
    // The clock time of this instant depends on the time zone, so the formatter supplies it and
    // only its length is checked on its own.
    const QString endTime = KeepAwakeText::time(end);
    EXPECT_EQ(endTime.size(), 5) << endTime.toStdString(); // "HH:mm"
    EXPECT_EQ(KeepAwakeText::status(std::nullopt, 100, true), QStringLiteral("Aus"));
    // 3599 seconds are 59 minutes and 59 seconds; the started minute counts as whole, so this
    // reads 1:00 and not 0:59.
    EXPECT_EQ(KeepAwakeText::status(until, 3599, true), QStringLiteral("Noch 1:00, bis ") + endTime);
    // A missing and a negative remainder both show as 0:00.
    EXPECT_EQ(KeepAwakeText::status(until, std::nullopt, true), QStringLiteral("Noch 0:00, bis ") + endTime);
    EXPECT_EQ(KeepAwakeText::status(until, -5, true), QStringLiteral("Noch 0:00, bis ") + endTime);
    // The "%1" in the name would be replaced if the name went through a second arg() call.
    const std::string name = "Ке \"Notes\" %1";
    const KeepAwake::Session app{KeepAwake::WhileAppRuns{"x", name, false}, started, true};
    const QString shown = QString::fromStdString(name);
    EXPECT_EQ(KeepAwakeText::status(app, std::nullopt, false),
              QStringLiteral("Solange ") + shown + QStringLiteral(" läuft"));
    KeepAwake::Session front = app;
    front.kind = KeepAwake::WhileAppRuns{"x", name, true};
    EXPECT_EQ(KeepAwakeText::status(front, std::nullopt, true),
              QStringLiteral("Solange ") + shown + QStringLiteral(" vorn ist"));
    // The last argument matters only for a session bound to the front app: false pauses this one,
    // while the session above still reads "läuft".
    EXPECT_EQ(KeepAwakeText::status(front, std::nullopt, false),
              QStringLiteral("Pausiert, bis ") + shown + QStringLiteral(" wieder vorn ist"));
    EXPECT_EQ(
        KeepAwakeText::status(KeepAwake::Session{KeepAwake::Indefinite{}, started, true}, std::nullopt, true),
        QStringLiteral("An, bis du es beendest"));
    // An app's name that turns text turns only itself, not the words after it.
    const KeepAwake::Session turning{KeepAwake::WhileAppRuns{"x", "\u202Eppa", false}, started, true};
    // U+2068 and U+2069 isolate the name with its right-to-left override; the earlier name without
    // one is shown bare.
    EXPECT_EQ(KeepAwakeText::status(turning, std::nullopt, false),
              QStringLiteral("Solange \u2068\u202Eppa\u2069 läuft"));
}

} // namespace
} // namespace kestrane::ui

/*
 * Checks the menu bar's wording as Qt writes it under a German default locale. A fixture sets that
 * locale around each test; one test compares a table of finished texts, the other checks which
 * latencies give a text at all.
 */
#include "app/menubar/MenuBarTexts.h"
#include "shared/locale/GermanFormats.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

using kestrane::NetworkQualityResult;
using kestrane::ui::MenuBarTexts;
using namespace std::chrono_literals;

class GermanTexts : public ::testing::Test {
protected:
    // The default locale is process-wide and must be set before a test body builds its texts,
    // since the table calls the formatters while it is being filled.
    GermanTexts() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanTexts() override { kestrane::GermanFormats::apply(); }
};

TEST_F(GermanTexts, NumbersAreWrittenAsTheLocaleWritesThem) {
    const std::pair<QString, const char*> cases[] = {
        {MenuBarTexts::percent(0.42), "42\u00a0%"},
        {MenuBarTexts::cpuAmount(12.34), "12,3\u00a0%"},
        {MenuBarTexts::watts(0), "0,0 W"},
        {MenuBarTexts::celsius(52.4), "52 °C"},
        {MenuBarTexts::megabits(8240000), "8,2 Mbit/s"},
        {MenuBarTexts::megabits(9990000), "10,0 Mbit/s"},
        {MenuBarTexts::megabits(10000000), "10 Mbit/s"},
        {MenuBarTexts::megabits(95600000), "96 Mbit/s"},
        {MenuBarTexts::uptime(20s), "1 Minute"},
        {MenuBarTexts::uptime(3h + 5min), "3 Stunden"},
        {MenuBarTexts::uptime(std::chrono::seconds(8 * 86400 + 7200)), "8 Tage"},
        {MenuBarTexts::joined({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}), "A, B und C"},
        // Memory in memory units (1024).
        {MenuBarTexts::memory(std::uint64_t{16} << 30), "16 GB"},
        {MenuBarTexts::memory(std::uint64_t{3} << 29), "1,5 GB"},
        {MenuBarTexts::memory(0), "0 Byte"},
        // A volume named with a right-to-left override turns neither the others nor the sentence.
        {MenuBarTexts::joined({QStringLiteral("\u202EA"), QStringLiteral("B")}), "\u2068\u202EA\u2069 und B"},
    };
    // The expected texts are narrow literals, so they are decoded as UTF-8; the no-break space and
    // the degree sign take two bytes each there.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, QString::fromUtf8(expected));
}

TEST_F(GermanTexts, ALatencyNoWholeNumberHoldsIsLeftOut) {
    EXPECT_EQ(MenuBarTexts::latency(23.5), QStringLiteral("24 ms"));
    // The dot is the German thousands separator, not a decimal point: 1234.4 rounds to 1234.
    EXPECT_EQ(MenuBarTexts::latency(1234.4), QString::fromUtf8("1.234 ms"));
    EXPECT_EQ(MenuBarTexts::latency(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(MenuBarTexts::latency(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    // Finite, but above the largest signed 64-bit integer, about 9.22e18.
    EXPECT_EQ(MenuBarTexts::latency(1e19), std::nullopt);
}

} // namespace

/*
 * Checks which German locale is chosen for a session's locale, and that applying the choice sets
 * the defaults of both Qt and ICU. Those defaults hold for the whole process, so the second test
 * saves them first and puts them back at the end.
 */
#include "shared/locale/GermanFormats.h"

#include <QDate>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>

namespace {

using kestrane::GermanFormats;

TEST(GermanFormats, KeepsAGermanLocaleAndTurnsAnyOtherIntoGermanysGerman) {
    // The language decides, not the country: de_CH stays, while fr_CH becomes de_DE.
    for (const auto& [session, chosen] : {
             std::pair{"de_DE", "de_DE"},
             {"de_AT", "de_AT"},
             {"de_CH", "de_CH"},
             {"de_LU", "de_LU"},
             {"en_US", "de_DE"},
             {"en_GB", "de_DE"},
             {"fr_CH", "de_DE"},
             {"C", "de_DE"},
         })
        EXPECT_EQ(GermanFormats::chosen(QLocale(QString::fromLatin1(session))).name().toStdString(), chosen)
            << session;
}

// Qt's and ICU's defaults follow the one choice: a date written by either reads German.
TEST(GermanFormats, SetsQtsAndIcusDefaults) {
    const QLocale before;
    const icu::Locale icuBefore = icu::Locale::getDefault();
    GermanFormats::apply(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QLocale().name().toStdString(), "de_DE");
    EXPECT_STREQ(icu::Locale::getDefault().getName(), "de_DE");
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 19), QLocale::LongFormat).toStdString(),
              "Samstag, 19. Dezember 2026");
    // No locale is passed, so the format takes ICU's default, which is what the test is after.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    icu::UnicodeString written;
    // 19 December 2026, noon UTC.
    format->format(1797681600000.0, written);
    std::string text;
    written.toUTF8String(text);
    // The day is left out, because noon UTC is already the 20th in the zones furthest east.
    EXPECT_NE(text.find("Dezember 2026"), std::string::npos) << text;

    GermanFormats::apply(QLocale(QLocale::German, QLocale::Switzerland));
    EXPECT_EQ(QLocale().name().toStdString(), "de_CH");
    EXPECT_STREQ(icu::Locale::getDefault().getName(), "de_CH");

    QLocale::setDefault(before);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icuBefore, status);
}

} // namespace

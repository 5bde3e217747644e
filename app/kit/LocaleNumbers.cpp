/*
 * Writes percentages, plain numbers and amounts with a unit through ICU, in the conventions of a
 * Qt locale. Each method creates its formatter for the call, and percent() and number() share
 * formatted() for the digits and the conversion to QString. Where ICU reports a failure on
 * creation, the bare value is written by QString::number instead, which ignores the locale.
 */
#include "app/kit/LocaleNumbers.h"

#include <QLocale>
#include <memory>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

namespace kestrane::ui {

namespace {

icu::Locale currentLocale() {
    // Qt names such as "de_DE" are accepted by ICU as locale identifiers.
    return icu::Locale(QLocale().name().toStdString().c_str());
}

QString formatted(std::unique_ptr<icu::NumberFormat> format, double value, int digits) {
    if (!format) return QString::number(value, 'f', digits);
    // Equal minimum and maximum fix the number of decimals: 1.5 with two digits keeps its trailing
    // zero.
    format->setMinimumFractionDigits(digits);
    format->setMaximumFractionDigits(digits);
    // ICU rounds halves to the even neighbour by default; with this, 2.5 at no digits becomes 3,
    // not 2.
    format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
    icu::UnicodeString text;
    format->format(value, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace

QString LocaleNumbers::percent(double fraction, int digits, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icu::Locale(locale.name().toStdString().c_str()), status));
    // ICU's percent format multiplies by 100 itself, so callers pass 0.256 for 25.6 percent.
    return formatted(U_SUCCESS(status) ? std::move(format) : nullptr, fraction, digits);
}

QString LocaleNumbers::number(double value, int digits) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(currentLocale(), status));
    return formatted(U_SUCCESS(status) ? std::move(format) : nullptr, value, digits);
}

QString LocaleNumbers::measure(double value, const char* unit, UnitWidth width, int digits,
                               const QLocale& locale) {
    const icu::Locale where(locale.name().toStdString().c_str());
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing when status already holds a failure, so the one test after both calls
    // covers the unit and the number format.
    auto measureUnit = std::make_unique<icu::MeasureUnit>(icu::MeasureUnit::forIdentifier(unit, status));
    std::unique_ptr<icu::NumberFormat> number(icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status) || !number) return QString::number(value, 'f', digits);
    number->setMinimumFractionDigits(digits);
    number->setMaximumFractionDigits(digits);
    const UMeasureFormatWidth icuWidth = width == UnitWidth::wide     ? UMEASFMT_WIDTH_WIDE
                                         : width == UnitWidth::narrow ? UMEASFMT_WIDTH_NARROW
                                                                      : UMEASFMT_WIDTH_SHORT;
    // The format takes ownership of the number format, hence release(); the digits must be set
    // before this.
    icu::MeasureFormat format(where, icuWidth, number.release(), status);
    if (U_FAILURE(status)) return QString::number(value, 'f', digits);
    icu::Formattable amount(value);
    // The measure likewise owns the unit from here on.
    icu::Measure measured(amount, measureUnit.release(), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(&measured, 1, text, position, status);
    if (U_FAILURE(status)) return QString::number(value, 'f', digits);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace kestrane::ui

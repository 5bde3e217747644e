#include "app/menubar/MenuBarTexts.h"

#include "app/kit/LocaleNumbers.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>

namespace kestrane::ui {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MenuBarTexts", text);
}

// One measure in the locale's measure format: `wide` writes the unit's full name.
QString measured(double value, icu::MeasureUnit* unit, bool wide, int digits) {
    std::unique_ptr<icu::MeasureUnit> owned(unit);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toStdString().c_str());
    std::unique_ptr<icu::NumberFormat> number(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !owned) return QString::number(value, 'f', digits);
    number->setMinimumFractionDigits(digits);
    number->setMaximumFractionDigits(digits);
    icu::MeasureFormat format(locale, wide ? UMEASFMT_WIDTH_WIDE : UMEASFMT_WIDTH_SHORT, number.release(),
                              status);
    if (U_FAILURE(status)) return QString::number(value, 'f', digits);
    icu::Formattable amount(value);
    icu::Measure measure(amount, owned.release(), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(&measure, 1, text, position, status);
    if (U_FAILURE(status)) return QString::number(value, 'f', digits);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace

QString MenuBarTexts::percent(double fraction) {
    return LocaleNumbers::percent(fraction, 0);
}

QString MenuBarTexts::cpuAmount(double cpuPercent) {
    return LocaleNumbers::percent(cpuPercent / 100, 1);
}

QString MenuBarTexts::watts(double watts) {
    UErrorCode status = U_ZERO_ERROR;
    return measured(watts, icu::MeasureUnit::createWatt(status), false, 1);
}

QString MenuBarTexts::celsius(double degrees) {
    UErrorCode status = U_ZERO_ERROR;
    return measured(degrees, icu::MeasureUnit::createCelsius(status), false, 0);
}

QString MenuBarTexts::uptime(std::chrono::seconds since) {
    const auto seconds = std::max<std::int64_t>(60, since.count());
    UErrorCode status = U_ZERO_ERROR;
    if (seconds >= 86400)
        return measured(double(seconds / 86400), icu::MeasureUnit::createDay(status), true, 0);
    if (seconds >= 3600)
        return measured(double(seconds / 3600), icu::MeasureUnit::createHour(status), true, 0);
    return measured(double(seconds / 60), icu::MeasureUnit::createMinute(status), true, 0);
}

QString MenuBarTexts::megabits(double bitsPerSecond) {
    const double value = bitsPerSecond / 1000000;
    // Rounded first: 9.99 becomes "10,0", with the digit of the range it was in.
    return tr("%1 Mbit/s").arg(LocaleNumbers::number(value, value < 10 ? 1 : 0));
}

std::optional<QString> MenuBarTexts::latency(double milliseconds) {
    if (!std::isfinite(milliseconds)) return std::nullopt;
    const double rounded = std::round(milliseconds);
    // The largest double below 2^63; beyond it no 64-bit integer holds the value.
    if (rounded >= 9223372036854775807.0 || rounded < -9223372036854775807.0) return std::nullopt;
    return tr("%1 ms").arg(LocaleNumbers::number(rounded, 0));
}

QString MenuBarTexts::verdict(NetworkQualityResult::Verdict verdict) {
    switch (verdict) {
    case NetworkQualityResult::Verdict::veryGood:
        return tr("Sehr gut: reicht für 4K-Filme und Videoanrufe in Full HD.");
    case NetworkQualityResult::Verdict::good:
        return tr("Gut: reicht für Videoanrufe und Filme in HD.");
    case NetworkQualityResult::Verdict::basic:
        return tr("Reicht zum Surfen und für E-Mails. Videoanrufe können ruckeln.");
    case NetworkQualityResult::Verdict::slow:
        return tr("Langsam: Seiten und Downloads brauchen spürbar länger.");
    }
    return {};
}

QString MenuBarTexts::joined(const QStringList& names) {
    return QLocale().createSeparatedList(names);
}

} // namespace kestrane::ui

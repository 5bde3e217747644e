#include "app/health/HealthFigures.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace kestrane::ui::healthfigures {

namespace {

namespace number = icu::number;

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double pastInt64 = 9223372036854775808.0;
const QString unknown = QStringLiteral("–");

number::LocalizedNumberFormatter formatter() {
    return number::NumberFormatter::withLocale(icu::Locale::getDefault());
}

QString written(const number::LocalizedNumberFormatter& format, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = format.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return QString::number(value, 'f', 0);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString written(const number::LocalizedNumberFormatter& format, std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = format.formatInt(value, status).toString(status);
    if (U_FAILURE(status)) return QString::number(value);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

std::optional<std::int64_t> rounded(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::round(value);
    if (whole >= pastInt64 || whole < -pastInt64) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

QString percent(std::int64_t value) {
    return written(formatter().unit(icu::MeasureUnit::getPercent()).precision(number::Precision::integer()),
                   value);
}

QString integer(std::int64_t value) {
    return written(formatter().precision(number::Precision::integer()), value);
}

QString temperature(double celsius) {
    return written(formatter()
                       .unit(icu::MeasureUnit::getCelsius())
                       .usage("weather")
                       .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                       .precision(number::Precision::integer())
                       .roundingMode(UNUM_ROUND_HALFUP),
                   celsius);
}

QString rate(double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond >= pastInt64 || bytesPerSecond <= -pastInt64)
        return unknown;
    // One precision for every rate, so that a write and a read side by side compare at a glance:
    // whole megabytes (or kilobytes, bytes) per second, gigabytes and above with one decimal kept
    // even when it is 0. The byte count's own style drops a trailing 0 and gives gigabytes two.
    static constexpr std::array<const char*, 5> units{"Byte/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    const double magnitude = std::abs(bytesPerSecond);
    std::size_t unit = 0;
    double scaled = magnitude;
    while (unit + 1 < units.size()) {
        const int digits = unit >= 3 ? 1 : 0;
        const double shown = std::round(scaled * std::pow(10, digits)) / std::pow(10, digits);
        if (shown < 1000) break;
        scaled /= 1000;
        ++unit;
    }
    const int digits = unit >= 3 ? 1 : 0;
    const double step = std::pow(10, digits);
    const double value = std::copysign(std::round(scaled * step) / step, bytesPerSecond);
    // Written as the byte counts are, in German whatever the locale: the two sit side by side.
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', digits) + QLatin1Char(' ') +
           QLatin1String(units[unit]);
}

QString fanSpeed(double rpm) {
    const auto whole = rounded(rpm);
    if (!whole) return unknown;
    return integer(*whole) + QStringLiteral(" U/min");
}

} // namespace kestrane::ui::healthfigures

#include "app/health/HealthFigures.h"

#include "engine/foundation/ByteCount.h"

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
    return QString::fromStdString(formattedBytes(static_cast<std::int64_t>(bytesPerSecond))) +
           QStringLiteral("/s");
}

QString fanSpeed(double rpm) {
    const auto whole = rounded(rpm);
    if (!whole) return unknown;
    return integer(*whole) + QStringLiteral(" U/min");
}

} // namespace kestrane::ui::healthfigures

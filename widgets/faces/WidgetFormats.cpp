#include "widgets/faces/WidgetFormats.h"

#include "engine/foundation/ByteCount.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <limits>
#include <memory>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <vector>

namespace kestrane::widgets {

namespace {

icu::Locale currentLocale() {
    return icu::Locale(QLocale().name().toStdString().c_str());
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

using Clock = std::chrono::system_clock;

std::int64_t wholeSeconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

QString WidgetFormats::countdown(Clock::time_point end, Clock::time_point now) {
    const auto left = std::max(end - now, Clock::duration::zero());
    const auto whole = std::chrono::ceil<std::chrono::seconds>(left).count();
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString WidgetFormats::timeOfDay(Clock::time_point time) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(millis).time(), QLocale::ShortFormat);
}

QString WidgetFormats::percent(double fraction) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(currentLocale(), status));
    if (U_FAILURE(status) || !format)
        return QLocale().toString(qRound(fraction * 100)) + QStringLiteral(" %");
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(fraction, text);
    return fromIcu(text);
}

QString WidgetFormats::relative(Clock::time_point date, Clock::time_point now) {
    const std::int64_t ago = wholeSeconds(now - date);
    const std::int64_t magnitude = ago < 0 ? -ago : ago;
    struct Step {
        std::int64_t length;
        URelativeDateTimeUnit unit;
    };
    // The largest unit of which at least one whole lies between the dates.
    static constexpr Step steps[] = {{31536000, UDAT_REL_UNIT_YEAR}, {2592000, UDAT_REL_UNIT_MONTH},
                                     {604800, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                     {3600, UDAT_REL_UNIT_HOUR},     {60, UDAT_REL_UNIT_MINUTE}};
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    std::int64_t count = magnitude;
    for (const auto& step : steps) {
        if (magnitude >= step.length) {
            unit = step.unit;
            count = magnitude / step.length;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter format(currentLocale(), nullptr, UDAT_STYLE_LONG,
                                          UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    icu::UnicodeString text;
    format.format(static_cast<double>(ago < 0 ? count : -count), unit, text, status);
    if (U_FAILURE(status)) return timeOfDay(date);
    return fromIcu(text);
}

QString WidgetFormats::uptime(Clock::time_point boot, Clock::time_point now) {
    const std::int64_t up = std::max<std::int64_t>(wholeSeconds(now - boot), 0);
    using Maker = icu::MeasureUnit* (*)(UErrorCode&);
    std::vector<std::pair<std::int64_t, Maker>> parts;
    if (up >= 86400) {
        parts = {{up / 86400, &icu::MeasureUnit::createDay}, {up / 3600 % 24, &icu::MeasureUnit::createHour}};
    } else if (up >= 3600) {
        parts = {{up / 3600, &icu::MeasureUnit::createHour}, {up / 60 % 60, &icu::MeasureUnit::createMinute}};
    } else {
        parts = {{up / 60, &icu::MeasureUnit::createMinute}};
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(currentLocale(), UMEASFMT_WIDTH_SHORT, status);
    std::vector<icu::Measure> measures;
    for (const auto& [value, make] : parts) {
        // A zero second unit adds nothing ("3 Tg."), the first stays even at zero ("0 Min.").
        if (value == 0 && !measures.empty()) continue;
        UErrorCode made = U_ZERO_ERROR;
        icu::MeasureUnit* unit = make(made);
        if (U_SUCCESS(made)) measures.emplace_back(icu::Formattable(static_cast<int64_t>(value)), unit, made);
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) return QString::number(up / 60);
    return fromIcu(text);
}

QString WidgetFormats::fileBytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

QString WidgetFormats::memoryBytes(std::uint64_t count) {
    // A count above the largest signed one is shown as that.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return QString::fromStdString(formattedMemory(static_cast<std::int64_t>(std::min(count, largest))));
}

} // namespace kestrane::widgets

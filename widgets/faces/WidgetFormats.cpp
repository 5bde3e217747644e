/*
 * Formats numbers, dates and durations from plain values, partly with QLocale and partly with ICU.
 * The percent, relative and uptime texts take their formatters from a set kept per thread, which
 * is checked against the default locale at each use. Where ICU fails, these functions fall back to
 * a simpler text instead of reporting an error. The countdown is assembled by hand, and byte
 * counts go to the shared byte formatter.
 */
#include "widgets/faces/WidgetFormats.h"

#include "engine/foundation/ByteCount.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unicode/listformatter.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <vector>

namespace kestrane::widgets {

namespace {

// Both strings hold UTF-16, so the units are copied as they are, without conversion. The length is
// given because ICU's buffer need not end in a zero.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU's formatters load their locale's data when made, which costs far more than a formatting: the
// widgets format a few texts a minute, so each thread keeps one set for the locale last asked
// for and makes it anew only when the default locale changed. Per thread, as a formatter's
// use is not safe from two threads at once.
class Formatters {
public:
    // A change of locale remakes this same object in place. Pointers taken from it earlier then
    // dangle, so fetch them anew for each formatting and don't store them.
    static Formatters& current() {
        thread_local Formatters formatters;
        const QString name = QLocale().name();
        if (name != formatters.name_) formatters.remake(name);
        return formatters;
    }

    // The order must match that of counts_ in remake(), as the value serves as the index.
    enum class Unit { day, hour, minute };

    // Null where ICU could not make one for the locale.
    const icu::NumberFormat* percent() const { return percent_.get(); }
    const icu::RelativeDateTimeFormatter* relative() const { return relative_.get(); }
    const icu::ListFormatter* unitList() const { return unitList_.get(); }
    // A count of `unit` in its short form ("3 Std."); made once, it keeps its compiled state.
    const icu::number::LocalizedNumberFormatter& count(Unit unit) const {
        return counts_[static_cast<std::size_t>(unit)];
    }

private:
    // The status is cleared before each formatter because ICU calls do nothing when handed a
    // failed one; without that, one missing formatter would take the later ones with it.
    void remake(const QString& name) {
        name_ = name;
        const icu::Locale locale(name.toStdString().c_str());
        UErrorCode status = U_ZERO_ERROR;
        percent_.reset(icu::NumberFormat::createPercentInstance(locale, status));
        if (U_FAILURE(status)) percent_.reset();
        if (percent_) percent_->setMaximumFractionDigits(0);
        status = U_ZERO_ERROR;
        relative_ = std::make_unique<icu::RelativeDateTimeFormatter>(
            locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
        // Made by constructor, the object exists even when ICU reports failure, so it is dropped
        // here to keep null as the sign of failure.
        if (U_FAILURE(status)) relative_.reset();
        status = U_ZERO_ERROR;
        unitList_.reset(
            icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_UNITS, ULISTFMT_WIDTH_SHORT, status));
        if (U_FAILURE(status)) unitList_.reset();
        const auto counted =
            icu::number::NumberFormatter::withLocale(locale).unitWidth(UNUM_UNIT_WIDTH_SHORT);
        counts_ = {counted.unit(icu::MeasureUnit::getDay()), counted.unit(icu::MeasureUnit::getHour()),
                   counted.unit(icu::MeasureUnit::getMinute())};
    }

    QString name_;
    std::unique_ptr<icu::NumberFormat> percent_;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative_;
    std::unique_ptr<icu::ListFormatter> unitList_;
    std::array<icu::number::LocalizedNumberFormatter, 3> counts_;
};

using Clock = std::chrono::system_clock;

// Cuts toward zero in both directions: 1.9 s gives 1 and -1.9 s gives -1.
std::int64_t wholeSeconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

// Time past the end is held at zero before rounding. With 3725.2 s left, rounding up gives 3726,
// shown as 1:02:06. Rounding up also means 0:00:00 appears only once the end is reached. Hours
// aren't padded or wrapped into days, so 30 hours read 30:00:00.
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
    // QDateTime places the moment in the system's time zone; the locale decides only how it is
    // written.
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(millis).time(), QLocale::ShortFormat);
}

QString WidgetFormats::percent(double fraction) {
    const icu::NumberFormat* format = Formatters::current().percent();
    // ICU's percent format multiplies by 100 itself, while the fallback has to do so by hand:
    // 0.784 becomes 78 either way.
    if (format == nullptr) return QLocale().toString(qRound(fraction * 100)) + QStringLiteral(" %");
    icu::UnicodeString text;
    format->format(fraction, text);
    return fromIcu(text);
}

// Months count as 30 days and years as 365, with the remainder cut off. Three days are 259200 s,
// below a week, so 259200 / 86400 gives 3 days; ten days give 1 week, and 360 days give 12 months
// rather than a year. Below a minute the seconds themselves are counted.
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
    const icu::RelativeDateTimeFormatter* format = Formatters::current().relative();
    if (format == nullptr) return timeOfDay(date);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    // ICU reads a negative offset as past and a positive one as future, the reverse of ago, hence
    // the turned sign: 3 days ago is passed as -3.
    format->format(static_cast<double>(ago < 0 ? count : -count), unit, text, status);
    if (U_FAILURE(status)) return timeOfDay(date);
    return fromIcu(text);
}

// A boot time after now counts as zero. For 93784 s the parts are 93784 / 86400 = 1 day and 93784
// / 3600 % 24 = 2 hours; the minutes are dropped. Under an hour there is only the minute part, so
// 59 s gives zero minutes.
QString WidgetFormats::uptime(Clock::time_point boot, Clock::time_point now) {
    const std::int64_t up = std::max<std::int64_t>(wholeSeconds(now - boot), 0);
    using Unit = Formatters::Unit;
    std::vector<std::pair<std::int64_t, Unit>> parts;
    if (up >= 86400) {
        parts = {{up / 86400, Unit::day}, {up / 3600 % 24, Unit::hour}};
    } else if (up >= 3600) {
        parts = {{up / 3600, Unit::hour}, {up / 60 % 60, Unit::minute}};
    } else {
        parts = {{up / 60, Unit::minute}};
    }
    const Formatters& formatters = Formatters::current();
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::UnicodeString> counts;
    for (const auto& [value, unit] : parts) {
        // A zero second unit adds nothing ("3 Tg."), the first stays even at zero ("0 Min.").
        if (value == 0 && !counts.empty()) continue;
        // One status runs through all the calls and is checked once at the end, since ICU leaves
        // an earlier failure in place.
        counts.push_back(formatters.count(unit).formatInt(value, status).toString(status));
    }
    icu::UnicodeString text;
    // A single count needs no joining, so a missing list formatter matters only when there are
    // two.
    if (counts.size() == 1)
        text = counts.front();
    else if (const icu::ListFormatter* list = formatters.unitList())
        list->format(counts.data(), static_cast<int32_t>(counts.size()), text, status);
    else
        status = U_MISSING_RESOURCE_ERROR;
    // The fallback is the whole uptime in minutes as a bare number: 12000 s gives 200.
    if (U_FAILURE(status)) return QString::number(up / 60);
    return fromIcu(text);
}

QString WidgetFormats::fileBytes(std::int64_t count) {
    return QString::fromStdString(formattedBytes(count));
}

QString WidgetFormats::memoryBytes(std::uint64_t count) {
    // A count above the largest signed one is shown as that.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The limit is applied before the cast, as a larger count would turn negative in the signed
    // type.
    return QString::fromStdString(formattedMemory(static_cast<std::int64_t>(std::min(count, largest))));
}

} // namespace kestrane::widgets

#include "app/menubar/MenuBarTexts.h"

#include "app/kit/IsolatedText.h"
#include "app/kit/LocaleNumbers.h"
#include "engine/foundation/ByteCount.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kestrane::ui {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("MenuBarTexts", text);
}

// One measure in the locale's measure format: `wide` writes the unit's full name.
QString measured(double value, const char* unit, bool wide, int digits) {
    return LocaleNumbers::measure(
        value, unit, wide ? LocaleNumbers::UnitWidth::wide : LocaleNumbers::UnitWidth::short_, digits);
}

} // namespace

QString MenuBarTexts::percent(double fraction) {
    return LocaleNumbers::percent(fraction, 0);
}

QString MenuBarTexts::cpuAmount(double cpuPercent) {
    return LocaleNumbers::percent(cpuPercent / 100, 1);
}

QString MenuBarTexts::watts(double watts) {
    return measured(watts, "watt", false, 1);
}

QString MenuBarTexts::celsius(double degrees) {
    return measured(degrees, "celsius", false, 0);
}

QString MenuBarTexts::uptime(std::chrono::seconds since) {
    const auto seconds = std::max<std::int64_t>(60, since.count());
    if (seconds >= 86400) return measured(double(seconds / 86400), "day", true, 0);
    if (seconds >= 3600) return measured(double(seconds / 3600), "hour", true, 0);
    return measured(double(seconds / 60), "minute", true, 0);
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

QString MenuBarTexts::memory(std::uint64_t bytes) {
    // The count is signed; no machine holds more, but a reading may say so.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return QString::fromStdString(formattedMemory(static_cast<std::int64_t>(std::min(bytes, largest))));
}

QString MenuBarTexts::joined(const QStringList& names) {
    // Each name set apart, so that one with a right-to-left override turns neither the others nor
    // the sentence around the list.
    return QLocale().createSeparatedList(IsolatedText::each(names));
}

} // namespace kestrane::ui

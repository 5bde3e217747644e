/*
 * Picks the island's translated strings by key and puts formatted numbers into them.
 * announcement() joins the results of alertTitle() and alertValue(), which pass the kind "warning"
 * on to warningTitle() and warningValue(). An unknown key yields an empty string, and nothing is
 * kept between calls.
 */
#include "app/notch/IslandTexts.h"

#include "app/kit/LocaleNumbers.h"
#include "engine/foundation/ByteCount.h"

#include <algorithm>
#include <cmath>

namespace kestrane::ui {

namespace {

// Holds negative counts at 0, since callers pass a negative number for "none"; a fraction of a
// byte is cut off by the cast.
QString formatted(double bytes) {
    return QString::fromStdString(formattedBytes(static_cast<std::int64_t>(std::max(bytes, 0.0))));
}

} // namespace

QString IslandTexts::warningTitle(const QString& warning) {
    if (warning == u"lowDisk"_qs) return tr("Festplatte fast voll");
    if (warning == u"fullTrash"_qs) return tr("Papierkorb fast voll");
    if (warning == u"memoryPressure"_qs) return tr("Speicherdruck");
    return {};
}

QString IslandTexts::warningValue(const QString& warning, double bytes) {
    if (warning == u"lowDisk"_qs) return tr("%1 frei").arg(formatted(bytes));
    if (warning == u"fullTrash"_qs) return formatted(bytes);
    if (warning == u"memoryPressure"_qs) return tr("Hoch");
    return {};
}

QString IslandTexts::alertTitle(const QString& kind, const QString& warning) {
    if (kind == u"scanDone"_qs) return tr("Scan abgeschlossen");
    if (kind == u"cleaned"_qs) return tr("Aufgeräumt.");
    if (kind == u"warning"_qs) return warningTitle(warning);
    if (kind == u"sample"_qs)
        // The product's name stays as it is in every language.
        return u"Kestrane"_qs;
    return {};
}

// For "scanDone", 0 and negative counts both give the sentence for nothing found, while "cleaned"
// with -1 shows the text for 0 bytes.
QString IslandTexts::alertValue(const QString& kind, const QString& warning, double bytes) {
    if (kind == u"scanDone"_qs)
        return bytes > 0 ? tr("%1 gefunden").arg(formatted(bytes)) : tr("Kein Müll gefunden.");
    if (kind == u"cleaned"_qs) return tr("%1 frei").arg(formatted(bytes));
    if (kind == u"warning"_qs) return warningValue(warning, bytes);
    return {};
}

QString IslandTexts::announcement(const QString& kind, const QString& warning, double bytes) {
    return tr("%1: %2").arg(alertTitle(kind, warning), alertValue(kind, warning, bytes));
}

QString IslandTexts::counting(double value, bool found) {
    // Byte counts lie far inside the 64-bit range; anything beyond it is held at its edge.
    constexpr double edge = 9.2e18;
    // The clamp has to precede the cast, because converting a double beyond the 64-bit range is
    // undefined; the edge lies just under 2^63, about 9.22e18. Negative values keep their sign
    // here, unlike in formatted().
    const auto whole = static_cast<std::int64_t>(std::round(std::clamp(value, -edge, edge)));
    const QString count = QString::fromStdString(formattedBytes(whole));
    return found ? tr("%1 gefunden").arg(count) : tr("%1 frei").arg(count);
}

QString IslandTexts::percent(double fraction, const QLocale& locale) {
    return LocaleNumbers::percent(fraction, 0, locale);
}

QString IslandTexts::free(std::int64_t bytes, const QLocale& locale) {
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    double value = static_cast<double>(bytes) / 1e6;
    const char* unit = "megabyte";
    // The limits sit where rounding would reach 1000 of the smaller unit: 999.6 GB would read as
    // 1000 GB, so it becomes 0.9996 TB and rounds to 1.0. Likewise 0.9995 GB is 999.5 MB.
    if (gigabytes >= 999.5) {
        value = gigabytes / 1000;
        unit = "terabyte";
    } else if (gigabytes >= 0.9995) {
        value = gigabytes;
        unit = "gigabyte";
    }
    // From 9.95 on, one decimal would round to 10.0, so the decimal is dropped there: 9.94 shows
    // as 9.9, 12.34 as 12.
    return LocaleNumbers::measure(value, unit, LocaleNumbers::UnitWidth::narrow, value < 9.95 ? 1 : 0,
                                  locale);
}

QString IslandTexts::temperature(double celsius, const QLocale& locale) {
    return LocaleNumbers::measure(celsius, "celsius", LocaleNumbers::UnitWidth::narrow, 0, locale);
}

QString IslandTexts::bytes(double count) {
    return QString::fromStdString(formattedBytes(static_cast<std::int64_t>(count)));
}

} // namespace kestrane::ui

#include "app/kit/LocaleNumbers.h"

#include <QLocale>
#include <memory>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

namespace kestrane::ui {

namespace {

icu::Locale currentLocale() {
    return icu::Locale(QLocale().name().toStdString().c_str());
}

QString formatted(std::unique_ptr<icu::NumberFormat> format, double value, int digits) {
    if (!format) return QString::number(value, 'f', digits);
    format->setMinimumFractionDigits(digits);
    format->setMaximumFractionDigits(digits);
    format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
    icu::UnicodeString text;
    format->format(value, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace

QString LocaleNumbers::percent(double fraction, int digits) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(currentLocale(), status));
    return formatted(U_SUCCESS(status) ? std::move(format) : nullptr, fraction, digits);
}

QString LocaleNumbers::number(double value, int digits) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(currentLocale(), status));
    return formatted(U_SUCCESS(status) ? std::move(format) : nullptr, value, digits);
}

} // namespace kestrane::ui

/*
 * Chooses the formatting locale from the session's and makes it the default of both Qt and ICU.
 */
#include "shared/locale/GermanFormats.h"

#include <unicode/locid.h>

namespace kestrane {

QLocale GermanFormats::chosen(const QLocale& session) {
    if (session.language() == QLocale::German) return session;
    return QLocale(QLocale::German, QLocale::Germany);
}

void GermanFormats::apply(const QLocale& session) {
    const QLocale locale = chosen(session);
    QLocale::setDefault(locale);
    UErrorCode status = U_ZERO_ERROR;
    // ICU gets the locale by Qt's name, for example de_AT.
    icu::Locale::setDefault(icu::Locale(locale.name().toStdString().c_str()), status);
}

} // namespace kestrane

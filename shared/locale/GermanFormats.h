#pragma once

#include <QLocale>

namespace kestrane {

// The suite speaks German only, so its dates, times, durations, numbers and percentages are German
// too, whatever locale the session runs in. A German locale of the user's (de_AT, de_CH) keeps its
// own conventions; any other gives way to de_DE. Set on Qt's and ICU's own locale data, which every
// build carries, never on the C library's locales, which a fresh system may lack.
class GermanFormats {
public:
    // The locale the suite formats in, for the session's locale.
    static QLocale chosen(const QLocale& session);
    // Makes the choice for the session's locale the default of Qt and ICU in this process. Call it
    // once at start, before other threads format anything: ICU's default is not guarded.
    static void apply(const QLocale& session = QLocale::system());
};

} // namespace kestrane

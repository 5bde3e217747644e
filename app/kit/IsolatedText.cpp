#include "app/kit/IsolatedText.h"

#include <QStringList>

namespace kestrane::ui {

QString IsolatedText::name(const QString& name) {
    bool turns = false;
    qsizetype open = 0;
    qsizetype strayCloses = 0;
    for (const char32_t c : name.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
            turns = true;
            break;
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            turns = true;
            ++open;
            break;
        case QChar::DirPDI:
            turns = true;
            if (open > 0)
                --open;
            else
                ++strayCloses;
            break;
        default:
            break;
        }
    }
    if (!turns) return name;
    const QChar firstStrongIsolate(0x2068);
    const QChar leftToRightIsolate(0x2066);
    const QChar popIsolate(0x2069);
    // The stray closing marks end the extra openings put before the name instead of the isolation.
    return firstStrongIsolate + QString(strayCloses, leftToRightIsolate) + name +
           QString(open + 1, popIsolate);
}

QString IsolatedText::path(const QString& path) {
    QStringList names = path.split(QLatin1Char('/'));
    for (QString& each : names)
        each = name(each);
    return names.join(QLatin1Char('/'));
}

QString IsolatedText::joined(const QStringList& names, const QString& separator) {
    QStringList isolated;
    isolated.reserve(names.size());
    for (const QString& each : names)
        isolated.append(name(each));
    return isolated.join(separator);
}

} // namespace kestrane::ui

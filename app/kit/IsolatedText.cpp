/*
 * Applies UnicodeText::isolated() to single names, and builds paths and lists from names treated
 * that way, so separators stay outside the isolation.
 */
#include "app/kit/IsolatedText.h"

#include "engine/foundation/UnicodeText.h"

#include <QStringList>
#include <string>

namespace kestrane::ui {

QString IsolatedText::name(const QString& name) {
    const std::string written = name.toStdString();
    std::string shown = UnicodeText::isolated(written);
    // Most names turn nothing and come back as they are, unconverted.
    if (shown.size() == written.size()) return name;
    return QString::fromStdString(shown);
}

QString IsolatedText::path(const QString& path) {
    // Empty parts are kept, so "/a/b" splits into "", "a" and "b" and joins with its leading
    // slash.
    QStringList names = path.split(QLatin1Char('/'));
    for (QString& each : names)
        each = name(each);
    return names.join(QLatin1Char('/'));
}

QStringList IsolatedText::each(const QStringList& names) {
    QStringList isolated;
    isolated.reserve(names.size());
    for (const QString& one : names)
        isolated.append(name(one));
    return isolated;
}

QString IsolatedText::joined(const QStringList& names, const QString& separator) {
    return each(names).join(separator);
}

} // namespace kestrane::ui

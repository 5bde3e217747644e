#pragma once

#include <QString>
#include <QStringList>

namespace kestrane::ui {

// Sentences of a confirmation joined by single blanks; an empty one leaves no blank behind.
inline QString sentences(const QStringList& parts) {
    QStringList present;
    for (const QString& part : parts)
        if (!part.isEmpty()) present << part;
    return present.join(QLatin1Char(' '));
}

} // namespace kestrane::ui

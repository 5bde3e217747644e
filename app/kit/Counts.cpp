/*
 * Builds German count phrases in which exactly 1 takes the singular and every other number, 0
 * included, the plural: "0 Objekte".
 */
#include "app/kit/Counts.h"

#include <QCoreApplication>
#include <QLocale>

namespace kestrane::ui {

QString objects(qint64 count) {
    if (count == 1) return QCoreApplication::translate("Counts", "1 Objekt");
    return QCoreApplication::translate("Counts", "%1 Objekte").arg(count);
}

QString fileCount(qint64 count) {
    if (count == 1) return QCoreApplication::translate("Counts", "1 Datei");
    return QCoreApplication::translate("Counts", "%1 Dateien").arg(count);
}

QString progressCount(qint64 count) {
    // The locale is fixed, so the desktop's settings do not change the grouping.
    return QLocale(QLocale::German, QLocale::Germany).toString(count);
}

} // namespace kestrane::ui

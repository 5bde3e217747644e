#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// German count phrases, the same wherever items are counted: "1 Objekt", otherwise the plain
// number (no digit grouping) and " Objekte"; likewise "1 Datei" / "N Dateien".
QString objects(qint64 count);
QString fileCount(qint64 count);
// A running count as progress lines show it, grouped in thousands the German way ("84.011"), whatever
// language the desktop runs in.
QString progressCount(qint64 count);

// The count phrases for views: `Counts.objects(n)`, `Counts.fileCount(n)`.
class Counts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Counts(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString objects(qint64 count) const { return ui::objects(count); }
    Q_INVOKABLE QString fileCount(qint64 count) const { return ui::fileCount(count); }
};

} // namespace kestrane::ui

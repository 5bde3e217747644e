#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// What the island shows of an app area named by its key ("systemJunk", …): its symbol, its title and
// whether this build offers it. Unknown keys have no symbol or title and are not offered.
class IslandAreas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit IslandAreas(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QString symbol(const QString& area);
    Q_INVOKABLE static QString title(const QString& area);
    Q_INVOKABLE static bool isAvailable(const QString& area);
};

} // namespace kestrane::ui

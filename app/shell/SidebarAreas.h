#pragma once

#include "engine/foundation/AppArea.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// The areas as the views show them: the sidebar's groups with each area's title
// and icon. Titles are translated through the "AppArea" context; the German
// text is the key.
class SidebarAreas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each group is {title: text, "" for none; areas: [{name, title, icon}]}, in
    // sidebar order.
    Q_PROPERTY(QVariantList groups READ groups CONSTANT)

public:
    explicit SidebarAreas(QObject* parent = nullptr) : QObject(parent) {}

    static QVariantList groups();
    // The area's raw value, the name the views and settings use for it.
    static QString name(AppArea area);
    // By raw value; an unknown name gives an empty text.
    Q_INVOKABLE static QString title(const QString& area);
    // "qrc:/kestrane/symbols/<symbol>.svg"; empty for an unknown name.
    Q_INVOKABLE static QString icon(const QString& area);
    Q_INVOKABLE static bool isAvailable(const QString& area);
    // One sentence on what the area's screen does, for the areas whose screen this build does not
    // have yet; empty for the others and for an unknown name.
    Q_INVOKABLE static QString purpose(const QString& area);
    // The icon of a symbol the app draws outside the sidebar (the failure
    // screen's triangle).
    Q_INVOKABLE static QString symbolIcon(const QString& symbol);
};

} // namespace kestrane::ui

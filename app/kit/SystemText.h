#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// Measures texts in the interface font at its standard size, for columns that must fit the widest
// of a few known labels. In QML: `SystemText.systemTextWidth(["Bilder", "Dokumente"])`.
class SystemText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The standard size of interface text, in points.
    static constexpr int standardSize = 13;

    explicit SystemText(QObject* parent = nullptr) : QObject(parent) {}

    // The width of the widest string drawn on one line; 0 for none.
    Q_INVOKABLE static qreal systemTextWidth(const QStringList& strings);

    // The font point size that draws text `size` logical pixels tall. Sizes of the design are
    // logical pixels; `font.pixelSize` takes whole ones only, so half sizes (10.5) go through here.
    Q_INVOKABLE static qreal points(qreal size);
};

} // namespace kestrane::ui

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrane::ui {

// What the storage tables need of file kinds: the singular title of a kind for its "Art" cell, and
// one width for that column that fits every title. In QML: `FileKindColumn.columnWidth`.
class FileKindColumn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal columnWidth READ columnWidth CONSTANT)

public:
    explicit FileKindColumn(QObject* parent = nullptr) : QObject(parent) {}

    // The widest singular title of all kinds in the interface font, plus 16, at least 80. Measured
    // on first use and kept for the run: the titles and the font do not change.
    static qreal columnWidth();

    // The singular title ("Archiv", "Dokument", …) of a kind by its raw value; an unknown value
    // reads as the kind `other`.
    Q_INVOKABLE static QString singularTitle(const QString& kind);
};

} // namespace kestrane::ui

/*
 * Gives storage tables the singular title of each file kind and a shared column width, which a
 * function-local static measures at the first call and keeps for later ones.
 */
#include "app/storage/FileKindColumn.h"

#include "app/kit/SystemText.h"
#include "engine/storage/FileKind.h"

#include <QStringList>
#include <algorithm>

namespace kestrane::ui {

qreal FileKindColumn::columnWidth() {
    static const qreal width = [] {
        QStringList titles;
        for (FileKind kind : FileKinds::allCases)
            titles.append(QString::fromStdString(FileKinds::singularTitle(kind)));
        return std::max<qreal>(SystemText::systemTextWidth(titles) + 16, 80);
    }();
    return width;
}

QString FileKindColumn::singularTitle(const QString& kind) {
    // An unparsable value leaves the optional empty, so value_or() supplies the fallback kind.
    const auto parsed = FileKinds::fromString(kind.toStdString());
    return QString::fromStdString(FileKinds::singularTitle(parsed.value_or(FileKind::other)));
}

} // namespace kestrane::ui

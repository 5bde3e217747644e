/*
 * Checks the file kind column's shared width and its titles, first from C++ and then through a QML
 * binding. The expected width and titles are rebuilt from the engine's own list of kinds, so a new
 * kind is covered without a change here. The QML test then compares with the C++ results.
 */
#include "app/kit/SystemText.h"
#include "app/storage/FileKindColumn.h"
#include "engine/storage/FileKind.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>
#include <memory>

using kestrane::FileKind;
using kestrane::FileKinds;
using kestrane::ui::FileKindColumn;
using kestrane::ui::SystemText;

TEST(FileKindColumn, FitsTheWidestSingularTitleWithRoomAndNeverFallsBelowEighty) {
    const qreal width = FileKindColumn::columnWidth();
    qreal widest = 0;
    for (FileKind kind : FileKinds::allCases) {
        const QString title = FileKindColumn::singularTitle(QString::fromUtf8(FileKinds::toString(kind)));
        EXPECT_EQ(title.toStdString(), FileKinds::singularTitle(kind));
        widest = std::max(widest, SystemText::systemTextWidth({title}));
    }
    EXPECT_GT(widest, 0);
    // Sixteen is the room added to the widest title, and 80 is the floor: a widest title of 50
    // gives 80, one of 70 gives 86.
    EXPECT_EQ(width, std::max<qreal>(widest + 16, 80));
    EXPECT_EQ(FileKindColumn::columnWidth(), width) << "measured once for the run";
    EXPECT_EQ(FileKindColumn::singularTitle(QStringLiteral("nonsense")).toStdString(),
              FileKinds::singularTitle(FileKind::other));
}

TEST(FileKindColumn, IsReadableFromQml) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Kestrane.Storage\nQtObject {\n"
                      "  property real width: FileKindColumn.columnWidth\n"
                      "  property string title: FileKindColumn.singularTitle(\"image\")\n}\n",
                      QUrl());
    // create() hands ownership to the caller and returns null when the QML fails to compile.
    const std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("width").toReal(), FileKindColumn::columnWidth());
    EXPECT_EQ(object->property("title").toString().toStdString(), FileKinds::singularTitle(FileKind::image));
}

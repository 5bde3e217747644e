// The rows of a clean-up list laid out as designed: titles in one column whether a row can be
// selected or is blocked, item rows with their reveal button and room between the check boxes, and
// a description too long for its two lines readable whole in a tooltip.
#include "tests/support/gui/QmlHarness.h"

#include <QColor>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using kestrane::testing::QmlHarness;

QQuickItem* below(QQuickItem* from, const QString& name) {
    return QmlHarness::itemBelow(from, name);
}

const char* const rows = R"(
import Kestrane.Cleanup
import Kestrane.Kit
import QtQuick

Rectangle {
    width: 760; height: 420; color: Palette.window

    // Stands in for the clean-up model: three items, all selected.
    QtObject {
        id: model
        signal selectionChanged
        property bool canIgnore: true
        property bool isActing: false
        function items(id, limit) {
            return [0, 1, 2].map(i => ({ name: "item" + i, path: "/home/u/Library/Caches/app/item" + i,
                                         url: "file:///home/u/Library/Caches/app/item" + i,
                                         displayPath: "~/Library/Caches/app/item" + i, note: i === 1 ? "Hinweis" : "",
                                         sizeText: "12 kB" }));
        }
        function isSelected(path) { return true }
        function toggleCategory(id, on) {}
        function setItemSelected(path, on) {}
        function ignoreItem(id, path) {}
    }

    Column {
        x: 14; y: 10; width: parent.width - 28
        CategoryRow {
            id: openRow
            width: parent.width
            cleanup: model; categoryId: "caches"; title: "Benutzer-Caches"
            detail: "Zwischenspeicher von Programmen; sie werden bei Bedarf neu angelegt. Zwischenspeicher von Programmen; sie werden bei Bedarf neu angelegt. Zwischenspeicher von Programmen; sie werden bei Bedarf neu angelegt."
            itemCount: 3; totalSizeText: "36 kB"; requiresAdmin: false; isBlocked: false
            blockedReason: ""; isOn: true; hiddenText: ""
            Component.onCompleted: expanded = true
        }
        CategoryRow {
            width: parent.width
            cleanup: model; categoryId: "mail"; title: "Mail-Anhänge"
            detail: ""; itemCount: 0; totalSizeText: "0 Byte"; requiresAdmin: false; isBlocked: true
            blockedReason: "Ohne Festplattenvollzugriff nicht lesbar."; isOn: false; hiddenText: ""
        }
    }
}
)";

TEST(CategoryRow, BlockedAndSelectableRowsShareTheTitleColumnAndItemRowsHaveRoom) {
    QmlHarness harness;
    ASSERT_NE(harness.show(QString::fromUtf8(rows), {}, QSize(760, 420)), nullptr);
    QQuickItem* root = harness.window()->contentItem();
    QQuickItem* open = below(root, QStringLiteral("categoryRow.caches"));
    QQuickItem* blocked = below(root, QStringLiteral("categoryRow.mail"));
    ASSERT_TRUE(open && blocked);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return below(open, QStringLiteral("itemRow.item2")) != nullptr; }));
    const auto xOf = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
    // Both titles start in the same column.
    QQuickItem* openTitle = nullptr;
    QQuickItem* blockedTitle = nullptr;
    for (QQuickItem* item : open->findChildren<QQuickItem*>(QStringLiteral("categoryTitle")))
        if (item->isVisible()) openTitle = item;
    for (QQuickItem* item : blocked->findChildren<QQuickItem*>(QStringLiteral("categoryTitle")))
        if (item->isVisible()) blockedTitle = item;
    ASSERT_TRUE(openTitle && blockedTitle);
    EXPECT_NEAR(xOf(openTitle), xOf(blockedTitle), 1.0);

    // Every item row carries its reveal button, and its check box keeps clear of the next one.
    for (const char* name : {"itemRow.item0", "itemRow.item1", "itemRow.item2"}) {
        QQuickItem* row = below(open, QString::fromLatin1(name));
        ASSERT_NE(row, nullptr) << name;
        QQuickItem* reveal = below(row, QStringLiteral("revealButton"));
        ASSERT_NE(reveal, nullptr) << name;
        EXPECT_TRUE(reveal->isVisible());
        QQuickItem* box = below(row, QStringLiteral("itemToggle"));
        EXPECT_GE(row->height(), box->height() + 8) << name;
    }
    // The long description keeps to two lines; its whole text is in its tooltip.
    QQuickItem* line = nullptr;
    for (QQuickItem* item : open->findChildren<QQuickItem*>(QStringLiteral("categoryLine")))
        if (item->isVisible()) line = item;
    ASSERT_NE(line, nullptr);
    EXPECT_LE(line->property("lineCount").toInt(), 2);
    EXPECT_TRUE(line->property("truncated").toBool());
    QTest::mouseMove(harness.window(), line->mapToScene(QPointF(20, 5)).toPoint());
    QObject* tip = line->findChild<QObject*>(QStringLiteral("categoryLineTip"));
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return tip->property("opened").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), line->property("text").toString());
    // The tip is dark like every control, and stays over its line: never wider, never beside it
    // (where the sidebar is in the app's window).
    auto* face = tip->property("background").value<QQuickItem*>();
    ASSERT_NE(face, nullptr);
    EXPECT_LT(qGray(face->property("color").value<QColor>().rgb()), 64);
    auto* tipItem = tip->property("contentItem").value<QQuickItem*>()->parentItem();
    ASSERT_NE(tipItem, nullptr);
    const QRectF tipRect(tipItem->mapToScene(QPointF(0, 0)), tipItem->size());
    const QRectF lineRect(line->mapToScene(QPointF(0, 0)), line->size());
    EXPECT_GE(tipRect.left(), lineRect.left() - 0.5);
    EXPECT_LE(tipRect.right(), lineRect.right() + 0.5);
    EXPECT_GE(tipRect.top(), 0);
    harness.screenshot(QStringLiteral("cleanup-rows"));
}

} // namespace

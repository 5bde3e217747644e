// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A warning box: a symbol, a semibold title and an explanation that wraps as far as it needs.
Rectangle {
    id: notice

    property string symbol
    property string title
    property string text

    implicitHeight: Math.max(glyph.height, column.implicitHeight) + 20
    radius: Metrics.radius10
    color: Qt.alpha(Palette.warning, 0.12)
    border.width: 1
    border.color: Qt.alpha(Palette.warning, 0.35)
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + text

    TintedSymbol {
        id: glyph
        x: 10
        y: 10
        name: notice.symbol
        size: 18
        color: Palette.warning
    }
    Column {
        id: column
        x: glyph.x + glyph.width + 10
        y: 10
        width: notice.width - x - 10
        spacing: Metrics.space2

        Text {
            width: parent.width
            text: notice.title
            textFormat: Text.PlainText
            font.pixelSize: Metrics.callout
            font.weight: Font.DemiBold
            color: Palette.text
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "menuNoticeText"
            width: parent.width
            text: notice.text
            textFormat: Text.PlainText
            font.pixelSize: Metrics.caption
            color: Palette.secondaryText
            wrapMode: Text.Wrap
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// One system value of the open island: its symbol, the value now and a sparkline of the last samples;
// red and pulsing while its warning holds.
Rectangle {
    id: tile

    property string symbol
    property string title
    property string value
    property var series: []
    property color tint: "white"
    property bool warns: false
    property bool reduced: false

    radius: Metrics.radius10
    color: warns ? Qt.alpha(IslandPalette.red, 0.16) : IslandPalette.card
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", " + value

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Metrics.space8
        spacing: Metrics.space4

        TintedSymbol {
            id: glyph
            name: tile.symbol
            size: 12
            color: tile.tint

            IslandPulse {
                target: glyph
                running: tile.warns && !tile.reduced
            }
        }
        Text {
            objectName: "islandTileValue"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: tile.value
            font.pixelSize: Metrics.body
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 7
            maximumLineCount: 1
            color: Palette.text
        }
        Item {
            Layout.fillHeight: true
        }
        IslandSparkline {
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            values: tile.series
            color: tile.tint
        }
    }
}

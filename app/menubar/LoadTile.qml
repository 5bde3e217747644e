// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A load tile: a header (a button that opens the busiest apps when `detail` is set), the value with
// its ring gauge, and optional lines below.
ColumnLayout {
    id: tile

    required property MenuBarView view
    property string title
    property string symbol
    property string value
    property string extra
    property real fraction: 0
    property bool attention: false
    property bool showsShare: false
    // No value yet: the tile shows that it waits for its first reading.
    property bool waiting: false
    property string detail
    property string tileId
    default property alias below: belowColumn.data
    readonly property bool isOpen: detail !== "" && view.expanded === detail

    objectName: "menuBar." + tileId
    spacing: Metrics.space10

    Item {
        id: header
        objectName: "menuBar." + tile.tileId + ".details"
        Layout.fillWidth: true
        implicitHeight: 24

        RowLayout {
            anchors.fill: parent
            spacing: Metrics.space8
            MenuSymbol { name: tile.symbol; tint: Palette.softViolet; size: 24 }
            Text {
                text: tile.title
                textFormat: Text.PlainText
                font.pixelSize: Metrics.callout
                font.weight: Font.DemiBold
                color: Palette.secondaryText
            }
            TintedSymbol {
                visible: tile.detail !== ""
                name: tile.isOpen ? "chevron.down" : "chevron.forward"
                size: 9
                color: Palette.secondaryText
            }
            Item { Layout.fillWidth: true }
        }
        MouseArea {
            id: headerArea
            anchors.fill: parent
            enabled: tile.detail !== ""
            hoverEnabled: enabled
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: tile.view.expanded = tile.isOpen ? "" : tile.detail
            PlainToolTip {
                visible: headerArea.containsMouse
                delay: 600
                text: tile.isOpen ? qsTr("Liste schließen") : qsTr("Apps mit dem höchsten Verbrauch zeigen")
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: Metrics.space8
        ColumnLayout {
            spacing: Metrics.space3
            Text {
                objectName: "menuBar." + tile.tileId + ".value"
                Layout.fillWidth: true
                text: tile.value
                textFormat: Text.PlainText
                font.pixelSize: Metrics.title2
                font.bold: true
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                color: tile.attention ? Palette.warning : Palette.text
            }
            Text {
                visible: tile.extra !== ""
                text: tile.extra
                textFormat: Text.PlainText
                font.pixelSize: Metrics.caption
                color: Palette.secondaryText
            }
        }
        Item { Layout.fillWidth: true }
        MenuGauge {
            visible: !tile.waiting
            fraction: tile.fraction
            warns: tile.attention
            showsShare: tile.showsShare
        }
        // In the gauge's place, so the tile keeps its size when the reading comes.
        Item {
            visible: tile.waiting
            implicitWidth: 42
            implicitHeight: 42
            Spinner {
                objectName: "menuBar." + tile.tileId + ".waiting"
                anchors.centerIn: parent
                running: parent.visible
                size: 28
            }
        }
    }
    ColumnLayout {
        id: belowColumn
        spacing: Metrics.space1
    }
}

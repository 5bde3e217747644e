// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// The full Trash's row in the open island, with a way to the maintenance area where it is offered.
Rectangle {
    id: row

    property var sources
    property bool reduced: false
    readonly property var size: sources && sources.warnings && sources.warnings.values
                                ? sources.warnings.values["fullTrash"] : undefined

    implicitHeight: 30
    radius: Metrics.radius10
    color: Qt.alpha(IslandPalette.red, 0.14)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Metrics.space10
        anchors.rightMargin: Metrics.space10
        spacing: Metrics.space8

        TintedSymbol {
            id: bin
            name: "trash.fill"
            size: 13
            color: IslandPalette.red

            IslandPulse {
                target: bin
                running: !row.reduced
            }
        }
        Text {
            id: label
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTr("Papierkorb: %1").arg(IslandTexts.bytes(row.size === undefined || row.size === null ? 0 : row.size))
            font.pixelSize: Metrics.callout
            font.weight: Font.DemiBold
            color: Palette.text
        }
        IslandButton {
            objectName: "islandTrashShow"
            visible: IslandAreas.isAvailable("performance")
            text: qsTr("Ansehen")
            reduced: row.reduced
            onClicked: row.sources.show("performance")
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One Trash bin with its size; the home bin's row also carries the button that empties every bin
// and the result of the last emptying.
Item {
    id: row

    required property var bin
    property Theme theme: Theme

    signal emptyRequested

    objectName: "maintenance.trash." + row.bin.id
    implicitHeight: layout.implicitHeight + 8

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Metrics.space10

        TintedSymbol {
            name: "trash"
            size: 16
            color: Palette.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space2

            Text {
                objectName: "trashName"
                Layout.fillWidth: true
                text: row.bin.name
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Palette.text
                font.pixelSize: Metrics.body
            }
            Text {
                objectName: "trashSize"
                Layout.fillWidth: true
                text: row.bin.sizeLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Text {
                objectName: "maintenance.trashResult"
                Layout.fillWidth: true
                visible: row.bin.hasResult
                text: row.bin.resultText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: row.bin.resultTone === "accent" ? row.theme.accent : row.bin.resultTone === "attention" ? row.theme.attention : Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
        }
        Spinner {
            visible: row.bin.running
            running: visible
            size: 14
        }
        QuietActionStyle {
            objectName: "maintenance.emptyTrash"
            visible: row.bin.offersEmptying && !row.bin.running
            enabled: row.bin.canEmpty
            text: qsTr("Endgültig leeren")
            onClicked: row.emptyRequested()
        }
    }
}

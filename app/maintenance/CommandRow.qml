// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One developer command action: title, detail, target, what it would free (or why it cannot run,
// or the link that measures it), the last result of this very definition, and "Ausführen".
Item {
    id: row

    required property var action
    property Theme theme: Theme

    signal runRequested
    signal measureRequested

    objectName: "maintenance.command." + row.action.id
    implicitHeight: layout.implicitHeight + 8

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Metrics.space12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space3

            Text {
                text: row.action.title
                textFormat: Text.PlainText
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: row.action.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
            Text {
                visible: row.action.hasTarget
                text: row.action.target
                textFormat: Text.PlainText
                color: Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Text {
                objectName: "commandStatus"
                Layout.fillWidth: true
                visible: row.action.status === "reason" || row.action.status === "error" || row.action.status === "preview"
                text: row.action.statusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: row.action.status === "error" ? row.theme.attention : Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Spinner {
                visible: row.action.status === "measuring"
                running: visible
                size: 12
            }
            AccentLinkButtonStyle {
                objectName: "maintenance.measure." + row.action.id
                visible: row.action.status === "measure"
                text: qsTr("Gewinn messen")
                font.pixelSize: Metrics.caption
                onClicked: row.measureRequested()
            }
            Text {
                objectName: "commandResult"
                Layout.fillWidth: true
                visible: row.action.hasResult
                text: row.action.resultText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: row.action.resultTone === "accent" ? row.theme.accent : row.action.resultTone === "attention" ? row.theme.attention : Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
        }
        Spinner {
            Layout.alignment: Qt.AlignTop
            visible: row.action.running
            running: visible
            size: 14
        }
        QuietActionStyle {
            objectName: "maintenance.runCommand." + row.action.id
            Layout.alignment: Qt.AlignTop
            visible: !row.action.running && row.action.canRun
            text: qsTr("Ausführen")
            onClicked: row.runRequested()
        }
    }
}

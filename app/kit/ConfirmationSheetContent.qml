// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The texts of one confirmation and its two buttons. `confirmation` is a prompt's `prepared`.
FocusScope {
    id: sheet

    property var confirmation: ({})
    readonly property bool destructive: !!sheet.confirmation.isDestructive
    // Long commands scroll in a box of fixed height, so the sheet stays on the screen.
    readonly property bool commandScrolls: !!sheet.confirmation.commandScrolls
    // Return and Enter confirm only what is not destructive.
    readonly property bool returnConfirms: !sheet.destructive && (sheet.confirmation.title || "") !== ""

    signal cancelled
    signal confirmed

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 40

    // A selected text that has the focus lets Return and Enter pass by the shortcut; they arrive
    // here instead and do what the shortcut does.
    Keys.onReturnPressed: sheet.confirmByKey()
    Keys.onEnterPressed: sheet.confirmByKey()

    ColumnLayout {
        id: column

        x: 20
        y: 20
        width: sheet.width - 40
        spacing: Metrics.space12

        SheetText {
            objectName: "confirmationTitle"
            Layout.fillWidth: true
            text: sheet.confirmation.title || ""
            font.bold: true
        }
        SheetText {
            objectName: "confirmationMessage"
            Layout.fillWidth: true
            visible: (sheet.confirmation.message || "") !== ""
            text: sheet.confirmation.message || ""
        }
        ColumnLayout {
            objectName: "commandBox"
            Layout.fillWidth: true
            visible: !!sheet.confirmation.hasCommand
            spacing: Metrics.space4

            Text {
                text: qsTr("Befehl")
                font.pixelSize: Metrics.caption
                color: Palette.secondaryText
            }
            Rectangle {
                objectName: "commandFrame"
                Layout.fillWidth: true
                implicitHeight: sheet.commandScrolls ? 220 : commandText.implicitHeight + 16
                radius: Metrics.radius6
                color: Qt.rgba(1, 1, 1, 0.06)

                Flickable {
                    id: commandView

                    anchors.fill: parent
                    clip: true
                    interactive: sheet.commandScrolls
                    contentWidth: width
                    contentHeight: commandText.implicitHeight + 16
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: sheet.commandScrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    SheetText {
                        id: commandText

                        objectName: "confirmationCommand"
                        x: 8
                        y: 8
                        width: commandView.width - 16
                        text: sheet.confirmation.command || ""
                        font.family: "monospace"
                        font.pixelSize: Metrics.callout
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Metrics.space8

            Item {
                Layout.fillWidth: true
            }
            QuietActionStyle {
                objectName: "cancelButton"
                text: qsTr("Abbrechen")
                onClicked: sheet.cancelled()
            }
            PrimaryActionStyle {
                objectName: "confirmButton"
                visible: !sheet.destructive
                compact: true
                text: sheet.confirmation.button || ""
                onClicked: sheet.confirmed()
            }
            // The destructive form: red and prominent, and Return does not press it.
            Button {
                id: destroyButton

                objectName: "destroyButton"
                visible: sheet.destructive
                text: sheet.confirmation.button || ""
                font.pixelSize: Metrics.callout
                font.weight: Font.DemiBold
                leftPadding: Metrics.space14
                rightPadding: Metrics.space14
                topPadding: Metrics.space5
                bottomPadding: Metrics.space5
                contentItem: Text {
                    text: destroyButton.text
                    textFormat: Text.PlainText
                    font: destroyButton.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: destroyButton.down ? "#b8323a" : "#dc3f48"
                }
                onClicked: sheet.confirmed()
            }
        }
    }

    function confirmByKey() {
        if (sheet.visible && sheet.returnConfirms)
            sheet.confirmed();
    }
}

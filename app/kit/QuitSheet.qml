// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The sheet that offers to quit the programs holding what an action needs closed. It is shown
// exactly while its flow shows it; the flow re-reads the list twice a second meanwhile and closes
// the sheet itself once every program has gone.
Sheet {
    id: popup

    required property QuitFlow flow

    padding: Metrics.space20
    width: 440
    visible: popup.flow.isShowing
    onAccepted: popup.flow.quitAll()
    onRejected: popup.flow.cancel()

    contentItem: ColumnLayout {
        objectName: "quitSheet"
        spacing: Metrics.space12

        // A selected text that has the focus lets Return and Enter pass by the shortcut; they
        // arrive here instead.
        Keys.onReturnPressed: popup.flow.quitAll()
        Keys.onEnterPressed: popup.flow.quitAll()

        SheetText {
            objectName: "quitSheetTitle"
            Layout.fillWidth: true
            text: qsTr("Einige Programme sollten beendet werden")
            font.bold: true
        }
        SheetText {
            objectName: "quitSheetMessage"
            Layout.fillWidth: true
            text: popup.flow.message
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Repeater {
                objectName: "quitSheetRows"
                model: popup.flow.entries

                RowLayout {
                    id: entryRow

                    required property var modelData

                    objectName: "quitRow." + modelData.id
                    Layout.fillWidth: true
                    Layout.topMargin: Metrics.space6
                    Layout.bottomMargin: Metrics.space6
                    spacing: Metrics.space10

                    // The bundle's own icon where it can be read, else a neutral app symbol.
                    Item {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28

                        Image {
                            objectName: "quitRowIcon"
                            anchors.fill: parent
                            visible: entryRow.modelData.icon !== ""
                            source: entryRow.modelData.icon
                            sourceSize: Qt.size(56, 56)
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }
                        TintedSymbol {
                            objectName: "quitRowSymbol"
                            anchors.fill: parent
                            visible: entryRow.modelData.icon === ""
                            name: "app.generic"
                            size: 28
                            color: Palette.softViolet
                        }
                    }
                    Text {
                        text: entryRow.modelData.name
                        textFormat: Text.PlainText
                        color: Palette.text
                        font.pixelSize: Metrics.body
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: entryRow.modelData.unresponsive
                        text: qsTr("Reagiert nicht")
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.callout
                    }
                    QuietActionStyle {
                        objectName: "forceEndButton"
                        visible: entryRow.modelData.unresponsive
                        text: qsTr("Sofort beenden")
                        onClicked: popup.flow.forceEnd(entryRow.modelData.id)
                    }
                    Spinner {
                        objectName: "quitProgress"
                        visible: entryRow.modelData.asked && !entryRow.modelData.unresponsive
                        running: visible
                        size: 16
                    }
                    QuietActionStyle {
                        objectName: "quitButton"
                        visible: !entryRow.modelData.unresponsive
                        text: qsTr("Beenden")
                        onClicked: popup.flow.quit(entryRow.modelData.id)
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true

            QuietActionStyle {
                objectName: "quitCancelButton"
                text: qsTr("Abbrechen")
                onClicked: popup.flow.cancel()
            }
            Item {
                Layout.fillWidth: true
            }
            QuietActionStyle {
                objectName: "quitIgnoreButton"
                visible: popup.flow.canIgnore
                text: qsTr("Ignorieren und fortfahren")
                onClicked: popup.flow.ignoreAndGoOn()
            }
            PrimaryActionStyle {
                objectName: "quitAllButton"
                compact: true
                text: qsTr("Alle beenden")
                onClicked: popup.flow.quitAll()
            }
        }
    }

    // Escape or the window closing it: the flow does not go on.
    onClosed: popup.flow.cancel()
}

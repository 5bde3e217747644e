// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Maintenance
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Wartung" page: header with the run button, the selection bar, and one list with the
// maintenance tasks, the Trash bins and the developer tools. A request goes through the quit step
// (Mail, for its index) and the confirmation; the model runs what was confirmed.
Item {
    id: page

    // A MaintenanceModel.
    required property MaintenanceModel model
    property Theme theme: Theme
    property HelperOfferState helper: ownHelper

    readonly property ConfirmationPrompt prompt: ownPrompt
    readonly property QuitFlow quitFlow: ownQuitFlow

    objectName: "maintenanceView"

    HelperOfferState {
        id: ownHelper
    }
    ConfirmationPrompt {
        id: ownPrompt
    }
    QuitFlow {
        id: ownQuitFlow
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    QuitSheet {
        objectName: "quitPopup"
        flow: ownQuitFlow
    }
    Sheet {
        id: helperSheet
        objectName: "helperSheet"
        framed: false
        onClosed: page.helper.read()
        onAccepted: helperContent.acceptByKey()
        onRejected: helperContent.rejectByKey()
        contentItem: AdminHelperSheet {
            id: helperContent
            onDismissRequested: helperSheet.close()
        }
    }
    Sheet {
        id: accessSheet
        objectName: "fullDiskAccessSheet"
        framed: false
        onAccepted: accessContent.acceptByKey()
        contentItem: FullDiskAccessSheet {
            id: accessContent
            onDismissRequested: accessSheet.close()
        }
    }
    Component.onCompleted: {
        page.model.attachQuitFlow(ownQuitFlow, ownPrompt);
        page.helper.read();
        page.model.reload();
    }

    function toneColor(tone) {
        return tone === "accent" ? page.theme.accent : tone === "attention" ? page.theme.attention : Palette.secondaryText;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Wartung")
            intro: page.helper.offer === "active" ? qsTr("Wartungsaufgaben, Papierkörbe und Entwickler-Werkzeuge. Aufgaben mit Schloss laufen über den Helfer, ohne Passwortabfrage.") : qsTr("Wartungsaufgaben, Papierkörbe und Entwickler-Werkzeuge. Für alle gewählten Aufgaben mit Schloss fragt das System nur einmal nach dem Administratorpasswort.")

            PrimaryActionStyle {
                objectName: "maintenance.run"
                compact: true
                text: qsTr("Ausgewählte ausführen")
                enabled: page.model.hasChosenTasks
                onClicked: page.model.requestChosenTasks()
            }
        }
        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
            theme: page.theme
        }
        SelectionBar {
            Layout.fillWidth: true
            list: "maintenance"
            selectionState: page.model.selectionState
            canSelectAll: page.model.canSelectAll
            onSelectAll: page.model.selectAll()
            onDeselectAll: page.model.deselectAll()
        }
        Flickable {
            id: list

            objectName: "maintenanceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: content.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            ColumnLayout {
                id: content

                x: 14
                width: list.width - 28
                spacing: Metrics.space2

                ListGroupTitle {
                    Layout.fillWidth: true
                    title: qsTr("Wartungsaufgaben")
                }
                RowLayout {
                    objectName: "helperOffer"
                    visible: page.helper.offer === "available"
                    spacing: Metrics.space8

                    TintedSymbol {
                        name: "touchid"
                        size: 14
                        color: Palette.secondaryText
                    }
                    Text {
                        text: qsTr("Ganz ohne Passwortabfrage: einmal den Helfer für Administratorrechte freigeben.")
                        textFormat: Text.PlainText
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.callout
                    }
                    AccentLinkButtonStyle {
                        objectName: "maintenance.setUpHelper"
                        text: qsTr("Helfer einrichten ...")
                        font.pixelSize: Metrics.callout
                        onClicked: helperSheet.open()
                    }
                }
                Repeater {
                    model: page.model.taskRows

                    TaskRow {
                        required property var modelData
                        Layout.fillWidth: true
                        task: modelData
                        theme: page.theme
                        onToggled: on => page.model.setTaskSelected(modelData.id, on)
                        onAccessRequested: accessSheet.open()
                    }
                }
                ListGroupTitle {
                    Layout.fillWidth: true
                    title: qsTr("Papierkorb")
                }
                Repeater {
                    model: page.model.trashRows

                    TrashRow {
                        required property var modelData
                        Layout.fillWidth: true
                        bin: modelData
                        theme: page.theme
                        onEmptyRequested: page.model.requestEmptyTrash()
                    }
                }
                AccentLinkButtonStyle {
                    objectName: "maintenance.measureVolumes"
                    visible: !page.model.includesVolumes
                    text: qsTr("Papierkörbe externer Volumes messen")
                    font.pixelSize: Metrics.callout
                    onClicked: page.model.measureVolumes()
                }
                ListGroupTitle {
                    objectName: "developerTools"
                    Layout.fillWidth: true
                    visible: page.model.commandRows.length > 0 || page.model.finishedRows.length > 0
                    title: qsTr("Entwickler-Werkzeuge")
                }
                Repeater {
                    model: page.model.commandRows

                    CommandRow {
                        required property var modelData
                        Layout.fillWidth: true
                        action: modelData
                        theme: page.theme
                        onRunRequested: page.model.requestCommand(modelData.id)
                        onMeasureRequested: page.model.measureAction(modelData.id)
                    }
                }
                Repeater {
                    model: page.model.finishedRows

                    Column {
                        required property var modelData
                        objectName: "maintenance.finished." + modelData.id
                        Layout.fillWidth: true
                        spacing: Metrics.space3
                        topPadding: Metrics.space4
                        bottomPadding: Metrics.space4

                        Text {
                            text: parent.modelData.title
                            textFormat: Text.PlainText
                            color: Palette.text
                            font.pixelSize: Metrics.body
                            font.weight: Font.DemiBold
                        }
                        Text {
                            text: parent.modelData.resultText
                            textFormat: Text.PlainText
                            color: page.toneColor(parent.modelData.resultTone)
                            font.pixelSize: Metrics.caption
                        }
                    }
                }
            }
        }
    }
}

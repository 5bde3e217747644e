// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Duplicates: identical files or similar photos of the user's own folders, group by group with a
// thumbnail of every member and a mark on the copy that stays; the chosen copies go to the Trash
// after a confirmation.
Item {
    id: screen

    // A DuplicatesModel.
    required property DuplicatesModel model
    property Theme theme: Theme

    readonly property bool identical: screen.model.mode === "identical"
    readonly property string content: {
        if (screen.model.isRunning)
            return "scanning";
        if (!screen.model.shownScanned)
            return "start";
        return screen.model.groupCount > 0 ? "list" : "empty";
    }

    // Whether the list has shown once: the types of its rows are set up from then on.
    property bool listShown: false

    objectName: "duplicatesView"
    onContentChanged: {
        if (screen.content === "list")
            screen.listShown = true;
    }

    ConfirmationPrompt {
        id: ownPrompt
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Duplikate")
            intro: qsTr("Gleiche Dateien und ähnliche Fotos in deinen eigenen Ordnern. Ein Exemplar jeder Gruppe bleibt immer stehen; Projekte, Git-Repositories, Paketordner wie node_modules und die Mediatheken von Musik und TV bleiben außen vor.")

            ScanButton {
                objectName: "rescanButton"
                visible: screen.model.shownScanned || screen.model.isRunning
                title: qsTr("Erneut scannen")
                isScanning: screen.model.isRunning
                isActing: screen.model.isActing
                onScanRequested: screen.model.scan()
                onCancelRequested: screen.model.cancel()
            }
            PrimaryActionStyle {
                objectName: "cleanButton"
                visible: screen.model.shownScanned && !screen.model.isRunning
                compact: true
                text: screen.model.cleanTitle
                enabled: screen.model.selectedSize > 0 && !screen.model.isBusy
                busy: screen.model.isActing
                onClicked: screen.model.askToClean(ownPrompt)
            }
        }

        // The mode picker: two segments, usable while a scan runs, not while a clean-up does.
        SegmentedPicker {
            objectName: "modePicker"
            readonly property var modes: ["identical", "similarPhotos"]
            Layout.leftMargin: Metrics.space22
            Layout.bottomMargin: Metrics.space10
            Layout.preferredWidth: 320
            Layout.preferredHeight: 28
            evenly: true
            accent: screen.theme.accent
            segments: [{
                    "name": "mode.identical",
                    "title": qsTr("Identische Dateien")
                }, {
                    "name": "mode.similarPhotos",
                    "title": qsTr("Ähnliche Fotos")
                }]
            current: modes.indexOf(screen.model.mode)
            enabled: !screen.model.isActing
            opacity: enabled ? 1 : 0.5
            onPicked: index => screen.model.mode = modes[index]
        }
        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
            theme: screen.theme
        }
        CleanupResultBanner {
            objectName: "resultBanner"
            Layout.fillWidth: true
            visible: screen.model.hasResult
            Layout.preferredHeight: visible ? implicitHeight : 0
            theme: screen.theme
            content: screen.model.resultContent
            onDismissed: screen.model.dismissResult()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "scanProgress"
                anchors.centerIn: parent
                visible: screen.content === "scanning"
                spacing: Metrics.space10

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                    size: 40
                }
                Text {
                    objectName: "statusText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.model.status
                    textFormat: Text.PlainText
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.body
                }
            }
            // One row of each kind made in the frames' spare time while the first scan runs: the
            // first rows of a list are the first of their types, whose setting up would otherwise
            // hold up the frame that hands the found groups over. Gone again when the list shows.
            Loader {
                active: screen.content === "scanning" && !screen.listShown
                asynchronous: true
                visible: false
                width: parent.width - 28

                sourceComponent: Column {
                    Repeater {
                        model: [true, false]

                        delegate: DuplicateRow {
                            required property bool modelData

                            width: parent.width
                            rowId: ""
                            isTitle: modelData
                            group: ""
                            title: ""
                            url: ""
                            name: ""
                            preview: ""
                            icon: ""
                            detail: ""
                            sizeText: ""
                            keeper: ""
                            isOn: false
                            canSelect: false
                            screenModel: screen.model
                            theme: screen.theme
                        }
                    }
                }
            }
            EmptyStateView {
                objectName: "emptyState"
                anchors.fill: parent
                visible: screen.content === "empty"
                symbol: "sparkles"
                text: screen.identical ? qsTr("Keine Duplikate gefunden.")
                      : screen.model.photoFailure !== "" ? screen.model.photoFailure
                      : qsTr("Keine ähnlichen Fotos gefunden.")
            }
            ScanStart {
                objectName: "scanStart"
                anchors.fill: parent
                visible: screen.content === "start"
                symbol: screen.identical ? "square.on.square" : "photo.on.rectangle"
                title: screen.identical ? qsTr("Duplikate finden") : qsTr("Ähnliche Fotos finden")
                text: screen.identical ? qsTr("Sucht in deinen eigenen Ordnern nach gleichen Dateien. Ein Exemplar jeder Gruppe bleibt immer stehen.") : qsTr("Sucht in deinen eigenen Ordnern nach ähnlichen Fotos. Ein Foto jeder Gruppe bleibt immer stehen.")
                buttonTitle: qsTr("Scannen")
                isDisabled: screen.model.isActing
                onTriggered: screen.model.scan()
            }

            ColumnLayout {
                anchors.fill: parent
                visible: screen.content === "list"
                spacing: 0

                SelectionBar {
                    Layout.fillWidth: true
                    list: "duplicates"
                    selectionState: screen.model.selectionState
                    canSelectAll: screen.model.canSelectAll
                    onSelectAll: screen.model.selectAll()
                    onDeselectAll: screen.model.deselectAll()
                }
                ListView {
                    id: list
                    objectName: "groupList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: Metrics.space14
                    Layout.rightMargin: Metrics.space14
                    clip: true
                    model: screen.model.rows
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    delegate: DuplicateRow {
                        width: ListView.view.width
                        screenModel: screen.model
                        theme: screen.theme
                    }
                }
            }
        }
    }
}

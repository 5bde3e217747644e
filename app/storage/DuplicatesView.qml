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
        Rectangle {
            objectName: "modePicker"
            Layout.leftMargin: Metrics.space22
            Layout.bottomMargin: Metrics.space10
            Layout.preferredWidth: 320
            Layout.preferredHeight: 28
            radius: Metrics.radius7
            color: Qt.alpha(Palette.text, 0.06)
            border.color: Palette.hairline
            enabled: !screen.model.isActing
            opacity: enabled ? 1 : 0.5

            Row {
                anchors.fill: parent
                anchors.margins: Metrics.space2

                Repeater {
                    model: [{
                            "mode": "identical",
                            "title": qsTr("Identische Dateien")
                        }, {
                            "mode": "similarPhotos",
                            "title": qsTr("Ähnliche Fotos")
                        }]

                    delegate: AbstractButton {
                        id: segment

                        required property var modelData

                        objectName: "mode." + segment.modelData.mode
                        width: parent.width / 2
                        height: parent.height
                        checked: screen.model.mode === segment.modelData.mode
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: segment.modelData.title
                        onClicked: screen.model.mode = segment.modelData.mode
                        background: Rectangle {
                            radius: Metrics.radius5
                            color: segment.checked ? Qt.alpha(screen.theme.accent, 0.28) : "transparent"
                        }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: segment.modelData.title
                            color: Palette.text
                            font.pixelSize: Metrics.callout
                            font.weight: segment.checked ? Font.DemiBold : Font.Normal
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                    }
                }
            }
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

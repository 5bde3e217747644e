// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Updates
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Updates" page: the check of the installed apps, the updates it found with their boxes and
// buttons, the apps without a fitting version, the failed checks by reason and the apps without a
// source; the picked Homebrew upgrades run one after another after one confirmation.
Item {
    id: page

    // The workspace's UpdatesModel.
    required property UpdatesModel model
    property Theme theme: Theme

    readonly property ConfirmationPrompt prompt: ownPrompt
    readonly property var content: page.model.page
    readonly property bool installable: page.model.hasReport && !!page.content.showsSelection

    objectName: "updatesView"

    ConfirmationPrompt {
        id: ownPrompt
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    PlaceNotice {
        id: notice

        besideColumn: true
        theme: page.theme
    }

    // Beside the rows' trailing controls: the notice ends left of the leftmost of them, so no
    // other row's "Neuerungen" or button lies under it.
    function showNotice(anchor, message) {
        if (message === "" || notice.opened)
            return;
        let start = null;
        for (let i = 0; i < updateRows.count; ++i) {
            const row = updateRows.itemAt(i);
            const first = row ? row.trailingStart : null;
            if (first && first.visible && (!start || first.mapToItem(null, 0, 0).x < start.mapToItem(null, 0, 0).x))
                start = first;
        }
        notice.show(anchor, message, start);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Updates")
            intro: qsTr("Neue Versionen deiner Programme aus dem App Store, über Homebrew und über den eingebauten Updater der Apps.")

            ScanButton {
                objectName: "updates.scan"
                visible: page.model.hasReport || page.model.isRunning
                title: qsTr("Erneut suchen")
                isScanning: page.model.isRunning
                isActing: page.model.isAreaActing
                isBlocked: ownPrompt.isPreparing
                onScanRequested: page.model.check()
                onCancelRequested: page.model.cancel()
            }
            QuietActionStyle {
                id: stopButton
                objectName: "updates.stop"
                visible: page.model.isUpdatingSelection
                text: qsTr("Stoppen")
                enabled: !page.model.stopRequested
                onClicked: page.model.stopSelection()

                PlainToolTip {
                    visible: stopButton.hovered
                    text: qsTr("Das laufende Update läuft zu Ende; die übrigen starten nicht.")
                }
            }
            PrimaryActionStyle {
                objectName: "updates.batch"
                compact: true
                visible: !page.model.isUpdatingSelection && page.installable
                text: qsTr("Ausgewählte aktualisieren (%1)").arg(page.content.chosenCount || 0)
                enabled: (page.content.chosenCount || 0) > 0 && !page.model.isRunning && !page.model.isAreaActing
                onClicked: page.model.requestSelection(ownPrompt)
            }
        }
        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
            theme: page.theme
        }
        UpdateBatchBanner {
            Layout.fillWidth: true
            visible: page.model.batchSummary !== ""
            theme: page.theme
            summary: page.model.batchSummary
            problems: page.model.batchProblems
            onDismissed: page.model.dismissBatch()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "updatesProgress"
                anchors.centerIn: parent
                visible: page.model.isRunning
                spacing: Metrics.space8

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    text: qsTr("Prüfe Versionen ...")
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.callout
                }
            }
            ScanStart {
                objectName: "scanStart"
                anchors.fill: parent
                visible: !page.model.isRunning && !page.model.hasReport
                symbol: "arrow.down.app"
                title: qsTr("Programme aktuell halten")
                text: qsTr("Prüft, ob es für deine Programme neue Versionen gibt. Aktualisiert wird erst, was du auswählst.")
                buttonTitle: qsTr("Nach Updates suchen")
                isDisabled: page.model.isAreaActing
                onTriggered: page.model.check()
            }
            Flickable {
                id: list

                objectName: "updatesList"
                anchors.fill: parent
                visible: !page.model.isRunning && page.model.hasReport
                clip: true
                contentHeight: body.implicitHeight + 16
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                ColumnLayout {
                    id: body

                    x: 14
                    width: list.width - 28
                    spacing: 0

                    Text {
                        objectName: "homebrewLine"
                        Layout.fillWidth: true
                        Layout.topMargin: Metrics.space8
                        visible: !!page.content.homebrewLine
                        text: page.content.homebrewLine || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: page.theme.attention
                        font.pixelSize: Metrics.callout
                    }
                    RowLayout {
                        Layout.fillWidth: true

                        ListGroupTitle {
                            objectName: "updatesGroupTitle"
                            Layout.fillWidth: true
                            title: page.content.groupTitle || ""
                        }
                        SelectionControl {
                            visible: page.installable
                            list: "updates"
                            selectionState: page.content.selectionState || "none"
                            canSelectAll: !!page.content.canSelectAll
                            onSelectAll: page.model.selectAll()
                            onDeselectAll: page.model.deselectAll()
                        }
                    }
                    Repeater {
                        id: updateRows
                        model: page.content.updates || []

                        UpdateRow {
                            required property var modelData

                            Layout.fillWidth: true
                            update: modelData
                            model: page.model
                            theme: page.theme
                            onUpdateRequested: page.model.requestUpdate(modelData.index, ownPrompt)
                            onOpenRequested: anchor => page.showNotice(anchor, page.model.openAction(modelData.index))
                            onNotesRequested: anchor => page.showNotice(anchor, page.model.openReleaseNotes(modelData.index))
                        }
                    }
                    ListGroupTitle {
                        Layout.fillWidth: true
                        visible: (page.content.incompatible || []).length > 0
                        title: qsTr("Keine Version für dieses macOS")
                    }
                    Repeater {
                        model: page.content.incompatible || []

                        Item {
                            id: incompatibleRow

                            required property var modelData

                            objectName: "incompatibleRow_" + modelData.name
                            Layout.fillWidth: true
                            implicitHeight: incompatibleLine.implicitHeight + 8

                            UpdateIgnoreMenu {
                                model: page.model
                                index: incompatibleRow.modelData.index
                            }
                            RowLayout {
                                id: incompatibleLine

                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: Metrics.space10

                                Text {
                                    Layout.fillWidth: true
                                    text: incompatibleRow.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Palette.text
                                    font.pixelSize: Metrics.callout
                                }
                                Text {
                                    text: incompatibleRow.modelData.line
                                    textFormat: Text.PlainText
                                    color: Palette.secondaryText
                                    font.pixelSize: Metrics.callout
                                }
                            }
                        }
                    }
                    ListGroupTitle {
                        Layout.fillWidth: true
                        visible: (page.content.failures || []).length > 0
                        title: qsTr("Nicht prüfbar")
                    }
                    Repeater {
                        model: page.content.failures || []

                        ColumnLayout {
                            id: failure

                            required property var modelData

                            objectName: "failureGroup"
                            Layout.fillWidth: true
                            Layout.topMargin: Metrics.space6
                            Layout.bottomMargin: Metrics.space6
                            spacing: Metrics.space8

                            Text {
                                objectName: "failureReason"
                                Layout.fillWidth: true
                                text: failure.modelData.reason
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Palette.secondaryText
                                font.pixelSize: Metrics.callout
                            }
                            Repeater {
                                model: failure.modelData.apps

                                Item {
                                    id: failedApp

                                    required property var modelData

                                    objectName: "failedApp_" + modelData.name
                                    Layout.fillWidth: true
                                    implicitHeight: 24

                                    UpdateIgnoreMenu {
                                        model: page.model
                                        index: failedApp.modelData.index
                                    }
                                    Row {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width
                                        spacing: Metrics.space10

                                        Image {
                                            width: 22
                                            height: 22
                                            source: failedApp.modelData.icon
                                            sourceSize: Qt.size(44, 44)
                                            fillMode: Image.PreserveAspectFit
                                            asynchronous: true
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: parent.width - 22 - parent.spacing
                                            text: failedApp.modelData.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            color: Palette.text
                                            font.pixelSize: Metrics.callout
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "noSourceNote"
                        Layout.fillWidth: true
                        Layout.topMargin: Metrics.space10
                        visible: !!page.content.noSourceNote
                        text: page.content.noSourceNote || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.caption
                    }
                }
            }
        }
    }
}

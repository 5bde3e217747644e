// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Large and old files: a table with a filter bar and a selection bar, and one action, moving the
// selected files that the filter shows to the Trash after a confirmation.
Item {
    id: screen

    // A LargeFilesModel.
    required property LargeFilesModel model
    property Theme theme: Theme

    readonly property string content: {
        if (screen.model.isRunning)
            return "scanning";
        if (!screen.model.hasScanned)
            return "start";
        if (screen.model.isEmpty)
            return "empty";
        if (screen.model.listStateText !== "")
            return "filtered";
        return "list";
    }

    objectName: "largeFilesView"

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
            title: qsTr("Große Dateien")
            intro: qsTr("Große und lange nicht geöffnete Dateien in deinen eigenen Ordnern. Nichts ist vorausgewählt.")

            ScanButton {
                objectName: "rescanButton"
                visible: screen.model.hasScanned || screen.model.isRunning
                title: qsTr("Erneut scannen")
                isScanning: screen.model.isRunning
                isActing: screen.model.isActing
                onScanRequested: screen.model.scan()
                onCancelRequested: screen.model.cancel()
            }
            PrimaryActionStyle {
                objectName: "trashButton"
                visible: screen.model.hasScanned && !screen.model.isRunning
                compact: true
                text: screen.model.trashTitle
                enabled: screen.model.selectedSize > 0 && !screen.model.isBusy
                busy: screen.model.isActing
                onClicked: screen.model.askToTrash(ownPrompt)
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
        FileFilterBar {
            objectName: "filterBar"
            Layout.fillWidth: true
            visible: screen.model.hasScanned || screen.model.isRunning
            filter: screen.model.filter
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
                    text: qsTr("Durchsuche den Benutzerordner ...")
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.body
                }
            }
            EmptyStateView {
                objectName: "emptyState"
                anchors.fill: parent
                visible: screen.content === "empty" || screen.content === "filtered"
                symbol: screen.content === "empty" ? "sparkles" : "line.3.horizontal.decrease.circle"
                text: screen.content === "empty" ? screen.model.nothingFoundText : screen.model.listStateText
            }
            ScanStart {
                objectName: "scanStart"
                anchors.fill: parent
                visible: screen.content === "start"
                symbol: "doc.badge.ellipsis"
                title: qsTr("Große Dateien finden")
                text: qsTr("Sucht in deinen eigenen Ordnern nach großen und lange nicht geöffneten Dateien. ~/Library und App-Inhalte werden ausgelassen.")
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
                    list: "largeFiles"
                    selectionState: screen.model.selectionState
                    canSelectAll: true
                    onSelectAll: screen.model.selectAll()
                    onDeselectAll: screen.model.deselectAllFiles()
                }
                HorizontalHeaderView {
                    id: header
                    Layout.fillWidth: true
                    Layout.leftMargin: Metrics.space22
                    Layout.rightMargin: Metrics.space22
                    syncView: table
                    clip: true
                    delegate: Item {
                        id: headerCell

                        required property string display
                        required property int column
                        implicitWidth: Math.max(24, label.implicitWidth)
                        implicitHeight: label.implicitHeight

                        Text {
                            id: label
                            objectName: "header." + headerCell.column
                            anchors.fill: parent
                            textFormat: Text.PlainText
                            text: headerCell.display
                            // Over its right-aligned sizes, so that it keeps clear of the date's header.
                            horizontalAlignment: headerCell.column === 5 ? Text.AlignRight : Text.AlignLeft
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                            font.weight: Font.DemiBold
                            verticalAlignment: Text.AlignVCenter
                            padding: Metrics.space4
                            rightPadding: headerCell.column === 5 ? Metrics.space8 : Metrics.space4
                        }
                    }
                }
                TableView {
                    id: table
                    objectName: "fileTable"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: Metrics.space22
                    Layout.rightMargin: Metrics.space22
                    clip: true
                    model: screen.model.table
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    // Check, name, folder, kind, last opened, size; name and folder share the rest.
                    readonly property var fixed: [24, 0, 0, FileKindColumn.columnWidth, 120, 80]
                    readonly property real flexible: Math.max(120, (width - 24 - FileKindColumn.columnWidth - 120 - 80) / 2)
                    columnWidthProvider: column => fixed[column] > 0 ? fixed[column] : flexible
                    onWidthChanged: forceLayout()

                    delegate: Item {
                        id: cell

                        required property int row
                        required property int column
                        required property url url
                        required property string name
                        required property string path
                        required property string folder
                        required property string kind
                        required property string lastOpened
                        required property string sizeText
                        required property bool isClone
                        required property bool isSelected

                        objectName: "cell." + cell.column + "." + cell.name
                        implicitWidth: 24
                        implicitHeight: 40

                        CheckToggle {
                            objectName: "check"
                            visible: cell.column === 0
                            anchors.verticalCenter: parent.verticalCenter
                            checked: cell.isSelected
                            Accessible.name: cell.name
                            onToggled: screen.model.setFileSelected(cell.url, checked)
                        }
                        Column {
                            visible: cell.column === 1
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 8
                            spacing: Metrics.space1

                            Text {
                                width: parent.width
                                text: cell.name
                                textFormat: Text.PlainText
                                color: Palette.text
                                font.pixelSize: Metrics.body
                                elide: Text.ElideRight
                                maximumLineCount: 1

                                HoverHandler {
                                    id: nameHover
                                }
                                PlainToolTip {
                                    visible: nameHover.hovered
                                    text: IsolatedText.path(cell.path)
                                }
                            }
                            CloneHint {
                                visible: cell.isClone
                            }
                        }
                        Text {
                            visible: cell.column >= 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 8
                            text: cell.column === 2 ? cell.folder : cell.column === 3 ? cell.kind : cell.column === 4 ? cell.lastOpened : cell.sizeText
                            textFormat: Text.PlainText
                            color: cell.column === 2 ? Palette.secondaryText : Palette.text
                            font.pixelSize: Metrics.callout
                            elide: cell.column === 2 ? Text.ElideMiddle : Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: cell.column === 5 ? Text.AlignRight : Text.AlignLeft
                        }
                        TapHandler {
                            enabled: cell.column === 1
                            acceptedButtons: Qt.RightButton
                            onTapped: rowMenu.popup()
                        }
                        FittedMenu {
                            id: rowMenu

                            MenuItem {
                                objectName: "revealItem"
                                text: qsTr("Im Finder zeigen")
                                onTriggered: {
                                    if (!FileReveal.reveal(cell.url))
                                        revealNotice.show(cell, FileReveal.noFileManagerNotice());
                                }
                            }
                            IgnoreButton {
                                objectName: "ignoreItem"
                                visible: screen.model.canIgnore
                                height: visible ? implicitHeight : 0
                                enabled: !screen.model.isActing
                                perform: () => screen.model.ignoreFile(cell.url)
                            }
                        }
                        PlaceNotice {
                            id: revealNotice
                            theme: screen.theme
                        }
                    }
                }
            }
        }
    }
}

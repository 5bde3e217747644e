// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The iCloud release screen: header with the scan and release buttons, the prompt's refusal
// notice, the banner of the last release, the filter bar, and either the scan progress, the start
// card, the unavailable notice, or the notes with the table of files. Everything shown is read
// from the model; nothing is ticked until the user ticks it.
Item {
    id: screen

    required property CloudOffloadModel model
    property Theme theme: Theme

    readonly property ConfirmationPrompt prompt: ownPrompt
    readonly property string content: {
        if (screen.model.isRunning)
            return "scanning";
        if (!screen.model.hasScanned)
            return "start";
        if (screen.model.unavailableText !== "")
            return "unavailable";
        return "results";
    }

    objectName: "cloudOffloadView"

    ConfirmationPrompt {
        id: ownPrompt
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    FullDiskAccessCheck {
        id: access
    }
    PlaceNotice {
        id: settingsNotice
        objectName: "settingsNotice"
        theme: screen.theme
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("iCloud lokal freigeben")
            intro: qsTr("Dateien aus iCloud Drive, die vollständig hochgeladen sind und auf diesem Mac liegen. Freigeben entfernt nur die lokale Kopie: Die Datei bleibt in iCloud und lädt beim Öffnen wieder herunter. Nichts ist vorausgewählt.")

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
                objectName: "releaseButton"
                visible: screen.model.hasScanned && !screen.model.isRunning
                compact: true
                text: qsTr("Lokal freigeben (%1)").arg(screen.model.selectedSizeText)
                enabled: screen.model.chosenCount > 0 && !screen.model.isBusy
                busy: screen.model.isActing
                onClicked: screen.model.askToRelease(ownPrompt)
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

            Loader {
                anchors.fill: parent
                active: screen.content !== "results"
                sourceComponent: screen.content === "scanning" ? scanningContent : screen.content === "start" ? startContent : unavailableContent
            }
            Component {
                id: scanningContent

                Item {
                    Column {
                        objectName: "scanProgress"
                        anchors.centerIn: parent
                        spacing: Metrics.space10

                        Spinner {
                            anchors.horizontalCenter: parent.horizontalCenter
                            running: true
                            size: 40
                        }
                        Text {
                            text: qsTr("Durchsuche iCloud Drive ...")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.body
                        }
                    }
                }
            }
            Component {
                id: startContent

                ScanStart {
                    objectName: "scanStart"
                    symbol: "icloud"
                    title: qsTr("Lokale Kopien finden")
                    text: qsTr("Angeboten wird nur, was vollständig in iCloud liegt. Dateien werden dabei nicht geöffnet und nicht geladen.")
                    buttonTitle: qsTr("Scannen")
                    isDisabled: screen.model.isActing
                    onTriggered: screen.model.scan()
                }
            }
            Component {
                id: unavailableContent

                // Anchored, not laid out: the empty-state view sizes its text from its own width.
                Item {
                    objectName: "unavailable"

                    EmptyStateView {
                        objectName: "unavailableNotice"
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: openSettings.visible ? openSettings.top : parent.bottom
                        symbol: "icloud.slash"
                        text: screen.model.unavailableText
                    }
                    QuietActionStyle {
                        id: openSettings

                        objectName: "openSettingsButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: Metrics.space24
                        visible: screen.model.isNoAccess
                        text: qsTr("Einstellungen öffnen")
                        onClicked: {
                            if (!access.openSettings())
                                settingsNotice.show(openSettings, access.noSettingsNotice);
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "results"
                anchors.fill: parent
                visible: screen.content === "results"
                spacing: 0

                RowLayout {
                    objectName: "unreadableNote"
                    Layout.fillWidth: true
                    Layout.leftMargin: Metrics.space22
                    Layout.rightMargin: Metrics.space22
                    Layout.bottomMargin: Metrics.space6
                    visible: screen.model.unreadableText !== ""
                    spacing: Metrics.space6

                    TintedSymbol {
                        Layout.alignment: Qt.AlignTop
                        name: "exclamationmark.triangle.fill"
                        color: screen.theme.attention
                        size: 14
                    }
                    Text {
                        objectName: "unreadableText"
                        Layout.fillWidth: true
                        text: screen.model.unreadableText
                        textFormat: Text.PlainText
                        color: screen.theme.attention
                        wrapMode: Text.Wrap
                        font.pixelSize: Metrics.callout
                    }
                }
                Text {
                    id: heldBackNote

                    objectName: "heldBackText"
                    Layout.fillWidth: true
                    Layout.leftMargin: Metrics.space22
                    Layout.rightMargin: Metrics.space22
                    Layout.bottomMargin: Metrics.space6
                    visible: screen.model.heldBackText !== ""
                    text: screen.model.heldBackText
                    textFormat: Text.PlainText
                    color: Palette.secondaryText
                    wrapMode: Text.Wrap
                    font.pixelSize: Metrics.callout

                    HoverHandler {
                        id: heldBackHover
                    }
                    ToolTip.visible: heldBackHover.hovered && screen.model.holdsBackPackages
                    ToolTip.text: qsTr("Pakete wie Pages-Dokumente bestehen aus vielen Dateien und werden nicht freigegeben.")
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    EmptyStateView {
                        objectName: "listEmpty"
                        anchors.fill: parent
                        visible: screen.model.listState !== "showing"
                        symbol: screen.model.listState === "noFiles" ? "icloud" : "line.3.horizontal.decrease.circle"
                        text: screen.model.listState === "noFiles" ? qsTr("Keine Datei kann lokal freigegeben werden.") : screen.model.listStateText
                    }
                    ColumnLayout {
                        anchors.fill: parent
                        visible: screen.model.listState === "showing"
                        spacing: 0

                        SelectionBar {
                            objectName: "selectionBar"
                            Layout.fillWidth: true
                            list: "cloudFiles"
                            selectionState: screen.model.selectionState
                            onSelectAll: screen.model.selectAll()
                            onDeselectAll: screen.model.deselectAll()
                        }
                        CloudFilesTable {
                            objectName: "cloudFiles"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.leftMargin: Metrics.space22
                            Layout.rightMargin: Metrics.space22
                            model: screen.model
                        }
                    }
                }
            }
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Protection
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Schutz" screen: the malware check with its progress, then the threats, the switched-off
// safeguards and the hints it found. Every removal and reset passes through the confirmation
// sheet; the screen keeps nothing but its prompt.
Item {
    id: page

    // The workspace's ProtectionModel.
    required property ProtectionModel model
    property Theme theme: Theme

    readonly property var content: page.model.page
    readonly property string shown: page.content.content || ""
    readonly property bool isPreparing: ownPrompt.isPreparing

    objectName: "protectionView"

    // The start card names the rules' version as it is when the card shows.
    onShownChanged: {
        if (page.shown === "start")
            page.model.readCardVersion();
    }
    Component.onCompleted: page.model.readCardVersion()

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
            title: qsTr("Schutz")
            intro: qsTr("Prüft Programme, Startobjekte, Downloads und Schreibtisch mit den Malware-Regeln von Apple XProtect und sucht nach verdächtigen Startobjekten. Es wird nichts ausgeführt und nichts ohne deinen Klick entfernt.")

            ScanButton {
                objectName: "protection.scan"
                visible: page.model.hasScanned || page.model.isRunning
                title: qsTr("Erneut prüfen")
                isScanning: page.model.isRunning
                isActing: page.model.isActing
                isBlocked: page.isPreparing
                onScanRequested: page.model.scan()
                onCancelRequested: page.model.cancel()
            }
        }
        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
            theme: page.theme
        }
        CleanupResultBanner {
            objectName: "resultBanner"
            Layout.fillWidth: true
            visible: page.model.hasResult
            Layout.preferredHeight: visible ? implicitHeight : 0
            theme: page.theme
            content: page.model.resultContent
            onDismissed: page.model.dismissResult()
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "protectionProgress"
                anchors.centerIn: parent
                visible: page.shown === "progress"
                spacing: Metrics.space10

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                    size: 40
                }
                Text {
                    objectName: "protectionStatus"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.model.status
                    textFormat: Text.PlainText
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.body
                }
            }
            ScanStart {
                objectName: "scanStart"
                anchors.fill: parent
                visible: page.shown === "start" || page.shown === "failure"
                symbol: page.content.cardSymbol || "checkmark.shield"
                title: page.content.cardTitle || ""
                text: page.content.cardText || ""
                buttonTitle: page.content.cardButton || ""
                isDisabled: page.isPreparing || page.model.isActing
                onTriggered: page.model.scan()
            }
            EmptyStateView {
                objectName: "emptyState"
                anchors.fill: parent
                visible: page.shown === "empty"
                symbol: page.content.emptySymbol || "checkmark.shield.fill"
                text: page.content.emptyText || ""
            }
            Flickable {
                id: list

                objectName: "protectionList"
                anchors.fill: parent
                visible: page.shown === "list"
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

                    ListGroupTitle {
                        objectName: "threatsTitle"
                        Layout.fillWidth: true
                        visible: page.content.threats.length > 0
                        title: qsTr("Bedrohungen")
                    }
                    Repeater {
                        model: page.content.threats

                        ThreatGroupRow {
                            required property var modelData

                            Layout.fillWidth: true
                            group: modelData
                            model: page.model
                            isPreparing: page.isPreparing
                            theme: page.theme
                            onRemoveRequested: page.model.requestRemoval(modelData.url, ownPrompt)
                        }
                    }
                    ListGroupTitle {
                        objectName: "weakenedTitle"
                        Layout.fillWidth: true
                        visible: page.content.weakened.length > 0
                        title: qsTr("Abgeschaltete Systemfunktionen")
                    }
                    Repeater {
                        model: page.content.weakened

                        WeakenedSettingRow {
                            required property var modelData

                            Layout.fillWidth: true
                            setting: modelData
                            model: page.model
                            isPreparing: page.isPreparing
                            theme: page.theme
                            onResetRequested: page.model.requestReset(modelData.id, ownPrompt)
                        }
                    }
                    ListGroupTitle {
                        objectName: "hintsTitle"
                        Layout.fillWidth: true
                        visible: page.content.hints.length > 0
                        title: qsTr("Hinweise")
                    }
                    Repeater {
                        model: page.content.hints

                        ThreatGroupRow {
                            required property var modelData

                            Layout.fillWidth: true
                            group: modelData
                            model: page.model
                            isPreparing: page.isPreparing
                            theme: page.theme
                        }
                    }
                    Text {
                        objectName: "ruleLine"
                        Layout.fillWidth: true
                        Layout.topMargin: Metrics.space12
                        text: page.content.ruleLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.caption
                    }
                    Text {
                        objectName: "gapsLine"
                        Layout.fillWidth: true
                        Layout.topMargin: Metrics.space4
                        visible: page.content.gaps !== ""
                        text: page.content.gaps
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: page.theme.attention
                        font.pixelSize: Metrics.caption
                    }
                }
            }
        }
    }
}

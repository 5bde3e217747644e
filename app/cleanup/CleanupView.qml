// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Cleanup
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The screen of the system-junk and the privacy areas: header with the scan and clean buttons,
// the prompt's refusal notice, the result of the last clean-up, and either the scan progress, the
// settings notice, the start card, the empty state or the categories. The clean button only
// starts the quit-before-clean flow; the confirmation follows it, and the model cleans.
Item {
    id: screen

    // A CleanupModel.
    required property CleanupModel model
    property string title
    property string intro
    // Heading at the top of the list; none while empty.
    property string filesTitle
    // Shown when the settings exclude every category; while empty the screen behaves as if
    // something were included.
    property string nothingIncluded
    // Opens the settings window from the settings notice; handed in by the shell.
    property var openSettings: null
    property string startSymbol
    property string startTitle
    // Further list content after the categories; it receives the screen's prompt as `prompt`.
    property Component extras: null
    property Theme theme: Theme

    readonly property bool hasExtras: screen.extras !== null
    readonly property ConfirmationPrompt prompt: ownPrompt
    readonly property QuitFlow quitFlow: ownQuitFlow
    readonly property string content: {
        if (screen.model.isRunning)
            return "scanning";
        if (screen.model.includesNothing && screen.nothingIncluded !== "")
            return "nothingIncluded";
        if (!screen.model.hasScanned)
            return "start";
        if (screen.model.categoryCount === 0 && !screen.hasExtras)
            return "empty";
        return "results";
    }

    objectName: "cleanupView"

    ConfirmationPrompt {
        id: ownPrompt
    }
    QuitFlow {
        id: ownQuitFlow
    }
    Component.onCompleted: screen.model.attachQuitFlow(ownQuitFlow, ownPrompt, false)

    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    QuitSheet {
        objectName: "quitPopup"
        flow: ownQuitFlow
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: screen.title
            intro: screen.intro

            ScanButton {
                visible: screen.model.hasScanned || screen.model.isRunning
                title: qsTr("Erneut scannen")
                isScanning: screen.model.isRunning
                isActing: screen.model.isActing
                isBlocked: screen.model.includesNothing
                onScanRequested: screen.model.scan()
                onCancelRequested: screen.model.cancel()
            }
            PrimaryActionStyle {
                objectName: "cleanButton"
                visible: screen.model.hasScanned && !screen.model.isRunning
                compact: true
                // System-folder items are deleted for good through the helper, not trashed.
                text: screen.model.selectedSystemItemCount > 0 ? qsTr("Aufräumen (%1)").arg(screen.model.selectedSizeText) : qsTr("In den Papierkorb (%1)").arg(screen.model.selectedSizeText)
                enabled: screen.model.selectedCount > 0 && !screen.model.isBusy && !screen.model.includesNothing
                busy: screen.model.isActing
                onClicked: ownQuitFlow.start()
            }
        }
        // While the clean-up runs, the screen says what it does.
        Row {
            objectName: "cleaningLine"
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: Metrics.space10
            visible: screen.model.isActing
            spacing: Metrics.space8

            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                running: parent.visible
                size: 14
            }
            Text {
                objectName: "cleaningText"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Räume auf: %1 mit %2 werden entfernt ...").arg(Counts.objects(screen.model.selectedCount)).arg(screen.model.selectedSizeText)
                textFormat: Text.PlainText
                color: Palette.softViolet
                font.pixelSize: Metrics.callout
                font.weight: Font.DemiBold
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
        SkippedNotice {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            cleanup: screen.model
            theme: screen.theme
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Only the content in effect exists, so the others cannot take part in the layout.
            Loader {
                anchors.fill: parent
                active: screen.content !== "results"
                sourceComponent: screen.content === "scanning" ? scanningContent : screen.content === "nothingIncluded" ? settingsContent : screen.content === "start" ? startContent : emptyContent
            }
            Component {
                id: scanningContent

                Item {
                    Column {
                        objectName: "scanProgress"
                        anchors.centerIn: parent
                        spacing: Metrics.space10

                        Spinner {
                            objectName: "scanSpinner"
                            anchors.horizontalCenter: parent.horizontalCenter
                            running: true
                            size: 40
                        }
                        Text {
                            text: qsTr("Scanne ...")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.body
                        }
                    }
                }
            }
            Component {
                id: settingsContent

                SettingsNotice {
                    objectName: "settingsNotice"
                    text: screen.nothingIncluded
                    openSettings: screen.openSettings
                }
            }
            Component {
                id: startContent

                ScanStart {
                    objectName: "scanStart"
                    symbol: screen.startSymbol
                    title: screen.startTitle
                    text: qsTr("Ein Scan zeigt, was sich entfernen lässt. Entfernt wird erst, wenn du es bestätigst.")
                    buttonTitle: qsTr("Scannen")
                    isDisabled: screen.model.includesNothing || screen.model.isActing
                    onTriggered: screen.model.scan()
                }
            }
            Component {
                id: emptyContent

                EmptyStateView {
                    objectName: "emptyState"
                    symbol: "sparkles"
                    text: qsTr("Nichts gefunden. Hier ist schon aufgeräumt.")
                }
            }
            ColumnLayout {
                objectName: "results"
                anchors.fill: parent
                visible: screen.content === "results"
                spacing: 0

                SelectionBar {
                    Layout.fillWidth: true
                    visible: screen.model.categoryCount > 0
                    list: "categories"
                    selectionState: screen.model.selectionState
                    canSelectAll: screen.model.canSelectAll
                    onSelectAll: screen.model.selectAll()
                    onDeselectAll: screen.model.deselectAllItems()
                }
                ModuleList {
                    id: list

                    objectName: "categoryList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: screen.model.categoryList
                    spacing: Metrics.space2
                    header: Column {
                        width: list.width - list.leftMargin - list.rightMargin

                        ListGroupTitle {
                            width: parent.width
                            visible: screen.filesTitle !== ""
                            title: screen.filesTitle
                        }
                        Text {
                            objectName: "nothingListed"
                            visible: screen.model.categoryCount === 0
                            text: qsTr("Keine Dateien gefunden. Hier ist schon aufgeräumt.")
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.body
                            topPadding: Metrics.space8
                        }
                    }
                    delegate: CategoryRow {
                        width: list.width - list.leftMargin - list.rightMargin
                        cleanup: screen.model
                        theme: screen.theme
                    }
                    footer: Loader {
                        width: list.width - list.leftMargin - list.rightMargin
                        sourceComponent: screen.extras
                        onLoaded: {
                            if (item.hasOwnProperty("prompt"))
                                item.prompt = ownPrompt;
                        }
                    }
                }
            }
        }
    }
}

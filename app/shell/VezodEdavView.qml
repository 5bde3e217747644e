// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Shell

// The one-click overview: runs the Vezod Edav check over its areas, shows one figure per area and
// the junk that can go, and cleans the selected junk of Vezod Edav's categories after a
// confirmation. It keeps only its prompt; everything else follows the workspace's models.
Item {
    id: view
    objectName: "vezodEdavView"

    required property Workspace workspace
    // Opens the settings window from the areas-off notice.
    property var openSettings: null
    readonly property var info: viewState.state
    readonly property bool running: !!info.running
    // The junk clean-up started here or on the junk screen runs.
    readonly property bool cleaning: view.workspace.junk.isActing

    // Asks the window to show another area's screen (a done figure, "Was genau?").
    signal areaRequested(string area)

    implicitWidth: 900
    implicitHeight: 620

    VezodEdavViewState {
        id: viewState
        workspace: view.workspace
    }

    ConfirmationPrompt {
        id: prompt
        objectName: "vezodEdavPrompt"
    }

    ConfirmationSheet {
        prompt: prompt
    }

    // Apps that hold files of the selected categories are offered to quit first; then the prompt
    // asks to confirm the clean-up of Vezod Edav's categories only.
    QuitFlow {
        id: quitFlow
        objectName: "vezodEdavQuitFlow"
    }

    QuitSheet {
        flow: quitFlow
    }

    Component.onCompleted: view.workspace.junk.attachQuitFlow(quitFlow, prompt, true)

    function startScan() { viewState.startScan() }
    function clean() { quitFlow.start() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Top bar.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 42

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Metrics.space22
                anchors.rightMargin: Metrics.space22

                Text {
                    text: qsTr("Vezod Edav")
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.body
                    font.weight: Font.DemiBold
                    color: Qt.alpha(Palette.text, 0.9)
                }
                Item { Layout.fillWidth: true }
                QuietActionStyle {
                    objectName: "barButton"
                    visible: view.info.barButton === "cancel" || view.info.barButton === "rescan"
                    text: view.info.barButton === "cancel" ? qsTr("Abbrechen") : qsTr("Erneut scannen")
                    enabled: view.info.barButton === "cancel" || !!view.info.canScan
                    onClicked: view.info.barButton === "cancel" ? viewState.cancelScan() : viewState.startScan()
                }
            }
        }

        PromptNotice {
            Layout.fillWidth: true
            prompt: prompt
        }

        CleanupResultBanner {
            objectName: "resultBanner"
            Layout.fillWidth: true
            visible: !!view.info.hasResult
            Layout.preferredHeight: visible ? implicitHeight : 0
            content: view.info.banner || ({})
            onDismissed: viewState.dismissResult()
        }

        Text {
            objectName: "skippedNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.topMargin: visible ? Metrics.space6 : 0
            visible: !!view.info.skipped
            text: view.info.skipped || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Metrics.callout
            color: Theme.attention
        }

        // Main row: the left column and the orb share the width.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Metrics.space34
            Layout.rightMargin: Metrics.space30
            spacing: Metrics.space20

            Column {
                id: left
                objectName: "leftColumn"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignVCenter
                spacing: 0

                Text {
                    id: caption
                    objectName: "caption"
                    width: parent.width
                    text: view.cleaning ? qsTr("Räume auf ...") : (view.info.caption || "")
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.callout
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.2
                    color: Palette.softViolet
                    // The new text fades in; the text itself changes at once.
                    onTextChanged: captionFade.restart()

                    NumberAnimation {
                        id: captionFade
                        target: caption
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 180
                    }
                }
                Item { width: 1; height: 6 }

                VezodEdavViewColumn {
                    width: parent.width
                    info: view.info
                    cleaning: view.cleaning
                    openSettings: view.openSettings
                    onScanRequested: viewState.startScan()
                    onCleanRequested: view.clean()
                    onListRequested: view.areaRequested("systemJunk")
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                Orb {
                    objectName: "vezodEdavOrb"
                    anchors.centerIn: parent
                    diameter: 300
                    isBusy: view.running || view.cleaning
                }
            }
        }

        // Figure row under a hairline.
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: Metrics.space22
            Layout.preferredHeight: figures.implicitHeight + 4

            Rectangle {
                width: parent.width
                height: 1
                color: Palette.hairline
            }

            VezodEdavViewFigures {
                id: figures
                objectName: "figureRow"
                width: parent.width
                figures: view.info.figures || []
                onOpened: area => view.areaRequested(area)
            }
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Extensions
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Erweiterungen" page: header with the login items' folder and the reload button, the
// prompt's refusal notice, the result and outcome banners, and the four sections. Every control
// of a row only asks the model for a confirmation; nothing here changes the system.
Item {
    id: page

    // An ExtensionsModel.
    required property ExtensionsModel model
    property Theme theme: Theme

    readonly property ConfirmationPrompt prompt: ownPrompt
    readonly property bool controlsDisabled: page.model.isBusy || ownPrompt.isPreparing

    objectName: "extensionsView"

    ConfirmationPrompt {
        id: ownPrompt
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    PlaceNotice {
        id: revealNotice
    }
    // Showing the page loads the list once; coming back shows it as it was.
    Component.onCompleted: page.model.loadOnce()

    function ask(key) {
        page.model.ask(ownPrompt, key);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Erweiterungen")
            intro: qsTr("Was beim Anmelden und im Hintergrund startet, App-Erweiterungen und Plug-ins. Nichts ist vorausgewählt, jede Änderung fragt vorher nach, und Ausgeschaltetes lässt sich wieder einschalten.")

            QuietActionStyle {
                id: settingsButton
                objectName: "loginItemsSettings"
                text: qsTr("Anmeldeobjekte in den Einstellungen")
                onClicked: {
                    if (!FileReveal.reveal(page.model.loginItemsFolder))
                        revealNotice.show(settingsButton, page.model.loginItemsFolderNotice());
                }
            }
            ScanButton {
                title: qsTr("Neu laden")
                isScanning: page.model.isRunning
                isActing: page.model.isActing
                isBlocked: ownPrompt.isPreparing
                onScanRequested: page.model.load()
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
        Rectangle {
            objectName: "outcomeBanner"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: visible ? Metrics.space16 : 0
            Layout.preferredHeight: visible ? outcomeRow.implicitHeight + 24 : 0
            visible: page.model.hasOutcome
            radius: Metrics.radius8
            color: Qt.rgba(1, 1, 1, 0.05)

            RowLayout {
                id: outcomeRow

                anchors.fill: parent
                anchors.margins: Metrics.space12
                spacing: Metrics.space10

                TintedSymbol {
                    objectName: "outcomeSymbol"
                    readonly property bool done: page.model.outcome.kind === "done"
                    name: done ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: 16
                    color: !done ? page.theme.attention : page.model.outcome.isSimulated ? Palette.secondaryText : page.theme.accent
                }
                Text {
                    objectName: "outcomeText"
                    Layout.fillWidth: true
                    text: page.model.outcome.message ?? ""
                    textFormat: Text.PlainText
                    color: Palette.text
                    font.pixelSize: Metrics.callout
                    wrapMode: Text.Wrap
                }
                BannerCross {
                    objectName: "outcomeClose"
                    onClicked: page.model.dismissOutcome()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "loadingState"
                anchors.centerIn: parent
                visible: !page.model.hasLoaded
                spacing: Metrics.space10

                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                    size: 28
                }
                Text {
                    text: qsTr("Lese Erweiterungen ...")
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.body
                }
            }
            ModuleList {
                id: list

                objectName: "extensionsList"
                anchors.fill: parent
                visible: page.model.hasLoaded
                model: page.model.elements
                delegate: Loader {
                    id: element

                    required property var modelData
                    width: list.width - list.leftMargin - list.rightMargin
                    sourceComponent: modelData.kind === "title" ? titleElement : modelData.kind === "note" ? noteElement : modelData.kind === "row" ? rowElement : modelData.kind === "problem" ? problemElement : lockElement

                    Component {
                        id: titleElement

                        ListGroupTitle {
                            objectName: "sectionTitle"
                            title: element.modelData.title
                        }
                    }
                    Component {
                        id: noteElement

                        Text {
                            objectName: "sectionNote"
                            text: element.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: element.modelData.attention ? page.theme.attention : Palette.secondaryText
                            font.pixelSize: Metrics.caption
                            topPadding: Metrics.space4
                            bottomPadding: Metrics.space4
                        }
                    }
                    Component {
                        id: rowElement

                        ExtensionRow {
                            entry: element.modelData
                            disabled: page.controlsDisabled
                            theme: page.theme
                            onRequested: key => page.ask(key)
                        }
                    }
                    Component {
                        id: problemElement

                        RowLayout {
                            objectName: "loginListProblem"
                            spacing: Metrics.space10

                            Text {
                                objectName: "problemText"
                                Layout.fillWidth: true
                                text: element.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: page.theme.attention
                                font.pixelSize: Metrics.caption
                            }
                            RevealInFinderButton {
                                url: element.modelData.url
                            }
                            QuietActionStyle {
                                objectName: "extensions.setAside"
                                visible: element.modelData.canSetAside
                                text: qsTr("Beiseitelegen ...")
                                enabled: !page.controlsDisabled
                                onClicked: page.ask(element.modelData.key)
                            }
                        }
                    }
                    Component {
                        id: lockElement

                        RowLayout {
                            objectName: "launchctlLock"
                            spacing: Metrics.space10

                            TintedSymbol {
                                name: "exclamationmark.triangle.fill"
                                size: 11
                                color: page.theme.attention
                            }
                            Text {
                                objectName: "lockText"
                                Layout.fillWidth: true
                                text: element.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: page.theme.attention
                                font.pixelSize: Metrics.caption
                            }
                            ScanButton {
                                objectName: "lockReload"
                                title: qsTr("Neu laden")
                                isScanning: page.model.isRunning
                                isActing: page.model.isActing
                                isBlocked: ownPrompt.isPreparing
                                onScanRequested: page.model.load()
                                onCancelRequested: page.model.cancel()
                            }
                        }
                    }
                }
            }
        }
    }
}

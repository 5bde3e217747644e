// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.History
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Verlauf" page: header with "Verlauf löschen", the newer-version notice, the prompt's notice,
// the result of the last restore or erase, the set-aside files, the freed space, and the recorded
// clean-ups by day, newest first. It loads the history each time it is shown; putting back and
// erasing are asked for in its prompt and carried out by the model.
Item {
    id: page

    // A HistoryModel.
    required property HistoryModel model
    property Theme theme: Theme
    readonly property ConfirmationPrompt prompt: ownPrompt
    // The entries the person opened, by id; kept across reloads.
    property var expandedIds: ({})

    objectName: "historyView"

    ConfirmationPrompt {
        id: ownPrompt
    }
    ConfirmationSheet {
        objectName: "confirmationPopup"
        prompt: ownPrompt
    }
    // The page is made anew each time its area is shown: the result of the last visit's restore or
    // erase belongs to that visit.
    Component.onCompleted: {
        page.model.dismissMessage();
        page.model.load();
    }

    function toggle(id) {
        const next = Object.assign({}, page.expandedIds);
        if (next[id])
            delete next[id];
        else
            next[id] = true;
        page.expandedIds = next;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Verlauf")
            intro: qsTr("Jede Aufräumaktion, die Dateien bewegt, löscht oder lokal freigibt, mit Ort und Größe. Was noch im Papierkorb liegt, lässt sich an seinen Originalort zurücklegen.")

            // The tooltip explains the disabled button, which takes no hover itself.
            Item {
                objectName: "historyClearFrame"
                implicitWidth: clearButton.implicitWidth
                implicitHeight: clearButton.implicitHeight
                ToolTip.visible: clearHover.hovered && page.model.isFromNewerVersion
                ToolTip.text: qsTr("Der Verlauf stammt von einer neueren Version der App; nur sie kann ihn löschen.")

                HoverHandler {
                    id: clearHover
                }
                QuietActionStyle {
                    id: clearButton

                    objectName: "historyClear"
                    anchors.fill: parent
                    text: qsTr("Verlauf löschen")
                    enabled: !page.model.isFromNewerVersion && !page.model.isBusy
                             && (!page.model.isEmpty || page.model.hasLoadError)
                    onClicked: page.model.askClear(ownPrompt)
                }
            }
        }
        // The history's folder is not the user's own: which one and why, over the history shown.
        Text {
            objectName: "historyFolderRefused"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: visible ? Metrics.space16 : 0
            visible: page.model.loadErrorKeepsHistory && !page.model.isEmpty
            text: page.model.loadError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.theme.attention
            font.pixelSize: Metrics.body
        }
        Rectangle {
            objectName: "newerVersionNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: visible ? Metrics.space16 : 0
            Layout.preferredHeight: visible ? newerRow.implicitHeight + 24 : 0
            visible: page.model.isFromNewerVersion && !page.model.hasLoadError
            radius: Metrics.radius8
            color: Qt.rgba(1, 1, 1, 0.05)

            RowLayout {
                id: newerRow

                anchors.fill: parent
                anchors.margins: Metrics.space12
                spacing: Metrics.space10

                TintedSymbol {
                    name: "exclamationmark.triangle.fill"
                    size: 16
                    color: page.theme.attention
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Der Verlauf stammt von einer neueren Version der App und wird hier nur angezeigt: Diese Version schreibt nichts hinzu, legt nichts zurück und löscht ihn nicht.")
                    color: Palette.text
                    font.pixelSize: Metrics.callout
                    wrapMode: Text.Wrap
                }
            }
        }
        PromptNotice {
            Layout.fillWidth: true
            prompt: ownPrompt
            theme: page.theme
        }
        Rectangle {
            objectName: "historyMessage"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: visible ? Metrics.space16 : 0
            Layout.preferredHeight: visible ? messageRow.implicitHeight + 24 : 0
            visible: page.model.hasMessage
            radius: Metrics.radius8
            color: Qt.rgba(1, 1, 1, 0.05)

            RowLayout {
                id: messageRow

                anchors.fill: parent
                anchors.margins: Metrics.space12
                spacing: Metrics.space10

                TintedSymbol {
                    objectName: "historyMessageSymbol"
                    name: page.model.messageIsWarning ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                    size: 16
                    color: page.model.messageIsWarning ? page.theme.attention : page.theme.accent
                }
                Text {
                    objectName: "historyMessageText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: page.model.message
                    textFormat: Text.PlainText
                    color: Palette.text
                    font.pixelSize: Metrics.callout
                    wrapMode: Text.Wrap
                }
                BannerCross {
                    objectName: "historyMessageClose"
                    onClicked: page.model.dismissMessage()
                }
            }
        }
        Text {
            objectName: "setAsideLine"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.bottomMargin: visible ? Metrics.space6 : 0
            visible: page.model.setAsideText !== ""
            text: page.model.setAsideText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.theme.attention
            font.pixelSize: Metrics.callout
        }
        FreedSpaceSummary {
            Layout.fillWidth: true
            visible: page.model.showsFreedSpace
            Layout.preferredHeight: visible ? implicitHeight : 0
            freed: page.model.freed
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
                    text: qsTr("Lade den Verlauf ...")
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.body
                }
            }
            EmptyStateView {
                objectName: "historyEmpty"
                anchors.fill: parent
                visible: page.model.hasLoaded && (page.model.isEmpty
                                                  || (page.model.hasLoadError && !page.model.loadErrorKeepsHistory))
                symbol: page.model.hasLoadError ? "exclamationmark.triangle" : "clock.arrow.circlepath"
                text: page.model.hasLoadError ? page.model.loadError
                                              : qsTr("Noch keine Aufräumaktion. Was du entfernst, erscheint hier.")
            }
            ModuleList {
                id: list

                objectName: "historyList"
                anchors.fill: parent
                // The days stand in the summary card's column above them, a gap apart.
                leftMargin: Metrics.space22
                rightMargin: Metrics.space22
                spacing: Metrics.space16
                visible: page.model.hasLoaded && (!page.model.hasLoadError || page.model.loadErrorKeepsHistory)
                         && !page.model.isEmpty
                model: page.model.days
                delegate: Column {
                    id: day

                    required property string title
                    required property var entries
                    width: list.width - list.leftMargin - list.rightMargin
                    spacing: Metrics.space4

                    ListGroupTitle {
                        objectName: "historyDay"
                        width: parent.width
                        title: day.title
                        upperCase: false
                    }
                    Repeater {
                        model: day.entries

                        HistoryEntryRow {
                            required property var modelData
                            width: day.width
                            entry: modelData
                            model: page.model
                            theme: page.theme
                            expanded: page.expandedIds[modelData.id] === true
                            onToggled: page.toggle(modelData.id)
                            onRestoreRequested: (entryId, itemId) => page.model.askRestore(ownPrompt, entryId, itemId)
                        }
                    }
                }
            }
        }
    }
}

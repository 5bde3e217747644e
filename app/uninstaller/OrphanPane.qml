// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Uninstaller

// The leftovers of apps that are no longer installed, grouped by bundle id. The search runs only
// when the user starts it; whole groups are chosen and go to the Trash after a confirmation. The
// pane keeps nothing of its own: list, flags and choice live in the model. Bundle ids and paths
// come from disk and are shown as plain text.
Item {
    id: pane
    objectName: "orphanPane"

    required property UninstallerModel model
    // The screen's ConfirmationPrompt, shared with the uninstall.
    required property ConfirmationPrompt prompt
    property Theme theme: Theme

    // Bumped on every change the rows read, so the binding that calls the model asks again.
    property int revision: 0
    readonly property bool jobBusy: pane.model.isRunning || pane.model.isActing
    readonly property bool resultUsable: pane.model.hasSearchedOrphans && !pane.model.isSearchingOrphans && !pane.model.orphansUnavailable
    // Names the programs of the chosen groups in the confirmation's title.
    readonly property string programs: pane.model.chosenOrphanGroups === 1 ? qsTr("1 Programm") : qsTr("%1 Programmen").arg(pane.model.chosenOrphanGroups)

    Connections {
        target: pane.model
        function onOrphansChanged() { pane.revision++; }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            text: qsTr("Einstellungsdateien und Container, deren Bundle-ID zu keinem installierten Programm passt. Nichts ist vorausgewählt: Auch Befehlszeilen-Werkzeuge und Hintergrunddienste legen solche Einträge an.")
            wrapMode: Text.Wrap
            color: Palette.secondaryText
            font.pixelSize: Metrics.body
        }

        ColumnLayout {
            objectName: "orphanStart"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !pane.resultUsable
            spacing: Metrics.space12

            Item {
                Layout.fillHeight: true
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Die Suche schaut in die Datenordner aller Programme. Sie startet erst, wenn du sie auslöst.")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Palette.secondaryText
                font.pixelSize: Metrics.body
            }
            PrimaryActionStyle {
                objectName: "orphanSearchButton"
                Layout.alignment: Qt.AlignHCenter
                text: pane.model.isSearchingOrphans ? qsTr("Suche ...") : qsTr("Nach verwaisten Resten suchen")
                enabled: !pane.jobBusy && !pane.model.isSearchingOrphans && pane.model.hasLoaded && !pane.prompt.isPreparing
                onClicked: pane.model.searchOrphans()
            }
            Item {
                Layout.fillHeight: true
            }
        }

        Text {
            objectName: "spotlightNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.topMargin: Metrics.space20
            Layout.bottomMargin: Metrics.space20
            visible: pane.model.orphansUnavailable
            text: qsTr("Spotlight kennt nicht alle Programme, die hier gefunden wurden, etwa weil es gerade neu indiziert. Ohne vollständige Liste lassen sich verwaiste Reste nicht sicher erkennen; versuche es später erneut.")
            wrapMode: Text.Wrap
            color: pane.theme.attention
            font.pixelSize: Metrics.body
        }

        SelectionBar {
            objectName: "orphanSelectionBar"
            Layout.fillWidth: true
            Layout.topMargin: Metrics.space8
            visible: pane.resultUsable && pane.model.orphanGroupCount > 0
            list: "orphans"
            selectionState: pane.model.orphanSelectionState
            onSelectAll: pane.model.selectAllOrphans()
            onDeselectAll: pane.model.deselectAllOrphans()
        }

        ListView {
            id: groupList
            objectName: "orphanList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Metrics.space14
            Layout.rightMargin: Metrics.space14
            visible: pane.resultUsable
            clip: true
            spacing: Metrics.space4
            model: pane.resultUsable && pane.revision >= 0 ? pane.model.orphanRows() : []

            delegate: ColumnLayout {
                id: group
                required property var modelData
                property bool expanded: true
                objectName: "orphanGroup_" + modelData.bundleID
                width: groupList.width
                spacing: Metrics.space2

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Metrics.space8

                    // Opens and closes the group's leftovers; reached with Tab, the arrows too.
                    AbstractButton {
                        id: disclosure
                        objectName: "orphanDisclosure"
                        implicitWidth: 16
                        implicitHeight: 16
                        Accessible.name: group.expanded ? qsTr("Zuklappen") : qsTr("Aufklappen")
                        onClicked: group.expanded = !group.expanded
                        Keys.onRightPressed: group.expanded = true
                        Keys.onLeftPressed: group.expanded = false

                        contentItem: TintedSymbol {
                            name: "chevron.forward"
                            size: 12
                            color: Palette.secondaryText
                            rotation: group.expanded ? 90 : 0
                        }
                        background: Item {
                            FocusRing {
                                control: disclosure
                                cornerRadius: Metrics.radius4
                            }
                        }
                    }
                    CheckToggle {
                        objectName: "orphanToggle"
                        Layout.fillWidth: true
                        text: group.modelData.bundleID
                        Accessible.name: group.modelData.bundleID
                        checked: group.modelData.chosen
                        onToggled: pane.model.chooseOrphans(group.modelData.bundleID, checked)
                    }
                    Text {
                        text: group.modelData.countText
                        textFormat: Text.PlainText
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.callout
                    }
                    Text {
                        Layout.minimumWidth: 80
                        horizontalAlignment: Text.AlignRight
                        text: group.modelData.sizeText
                        textFormat: Text.PlainText
                        color: Palette.text
                        font.pixelSize: Metrics.callout
                    }
                }
                Repeater {
                    model: group.expanded ? group.modelData.leftovers : []

                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.leftMargin: Metrics.space54
                        spacing: Metrics.space8

                        ShownPath {
                            Layout.fillWidth: true
                            path: parent.modelData.path
                            maximumLineCount: 1
                            color: Palette.text
                            font.pixelSize: Metrics.callout
                        }
                        Text {
                            text: parent.modelData.sizeText
                            textFormat: Text.PlainText
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.callout
                            }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Metrics.space22
            Layout.rightMargin: Metrics.space22
            Layout.topMargin: Metrics.space12
            Layout.bottomMargin: Metrics.space12
            visible: pane.resultUsable

            Item {
                Layout.fillWidth: true
            }
            PrimaryActionStyle {
                objectName: "orphanTrashButton"
                text: qsTr("Gewählte Reste in den Papierkorb")
                enabled: pane.model.chosenOrphanGroups > 0 && !pane.jobBusy && !pane.model.isSearchingOrphans && !pane.prompt.isPreparing
                busy: pane.model.isActing
                onClicked: pane.model.askToRemoveOrphans(pane.prompt, pane.programs)
            }
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Updates
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One available update: the box (or the room of one, so the icons line up), the app's icon, name
// and versions, the result of each of its commands that ran, the release notes and the button of
// its first action.
Item {
    id: row

    required property var update
    // An UpdatesModel.
    required property UpdatesModel model
    property Theme theme: Theme

    // The first of the row's trailing controls: the release notes where there are any.
    readonly property Item trailingStart: notes.visible ? notes : action

    signal updateRequested
    signal openRequested(Item anchor)
    signal notesRequested(Item anchor)

    objectName: "updateRow_" + row.update.name
    implicitHeight: layout.implicitHeight + 8

    function toneColor(tone) {
        return tone === "accent" ? row.theme.accent : tone === "attention" ? row.theme.attention : Palette.secondaryText;
    }

    UpdateIgnoreMenu {
        model: row.model
        index: row.update.index
    }

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Metrics.space12

        CheckToggle {
            objectName: "updateBox"
            visible: row.update.hasBox || row.update.reserveBox
            opacity: row.update.hasBox ? 1 : 0
            enabled: row.update.hasBox
            checked: row.update.isSelected
            Accessible.name: row.update.name
            Accessible.ignored: !row.update.hasBox
            onToggled: row.model.setAppSelected(row.update.index, checked)
        }
        AppSymbol {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            iconPath: row.update.icon || ""
            size: 32
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space2

            Text {
                objectName: "updateName"
                Layout.fillWidth: true
                text: row.update.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "versionLine"
                Layout.fillWidth: true
                text: row.update.versionLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
            Repeater {
                model: row.update.resultLines

                Text {
                    required property var modelData

                    objectName: "updateResult"
                    Layout.fillWidth: true
                    text: modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: row.toneColor(modelData.tone)
                    font.pixelSize: Metrics.caption
                }
            }
        }
        AccentLinkButtonStyle {
            id: notes

            objectName: "releaseNotes"
            visible: row.update.hasNotes
            text: qsTr("Neuerungen")
            font.pixelSize: Metrics.callout
            onClicked: row.notesRequested(notes)
        }
        Spinner {
            objectName: "updateSpinner"
            visible: row.update.actionKind === "command" && row.update.isRunning
            running: visible
            size: 14
        }
        QuietActionStyle {
            id: action

            objectName: "updateAction"
            visible: row.update.actionKind !== "" && !(row.update.actionKind === "command" && row.update.isRunning)
            text: row.update.actionKind === "command" ? qsTr("Aktualisieren")
                  : row.update.actionKind === "appStore" ? qsTr("Im App Store")
                  : row.update.actionKind === "openApp" ? qsTr("App öffnen") : qsTr("Herunterladen")
            enabled: row.update.actionKind !== "command" || !row.model.isUpdatingSelection
            onClicked: row.update.actionKind === "command" ? row.updateRequested() : row.openRequested(action)

            PlainToolTip {
                visible: action.hovered && row.update.actionTip !== ""
                text: row.update.actionTip
            }
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Protection
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The findings about one file: a threat with its trash button, or a hint. Its context menu puts
// the file on the ignore list where the screen has one.
Item {
    id: row

    // A group row of ProtectionModel.page.
    required property var group
    // The ProtectionModel.
    required property ProtectionModel model
    required property bool isPreparing
    property Theme theme: Theme

    signal removeRequested

    objectName: (row.group.isThreat ? "threatRow_" : "hintRow_") + row.group.path
    implicitHeight: layout.implicitHeight + 8

    Item {
        anchors.fill: parent
        visible: row.model.hasIgnore

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: menu.popup()
        }
        FittedMenu {
            id: menu

            IgnoreButton {
                objectName: "ignoreGroup"
                enabled: !row.model.isActing
                perform: () => row.model.ignoreGroup(row.group.url)
            }
        }
    }

    RowLayout {
        id: layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Metrics.space12

        TintedSymbol {
            objectName: "groupSymbol"
            Layout.alignment: Qt.AlignVCenter
            name: row.group.isThreat ? "exclamationmark.shield.fill" : "info.circle"
            color: row.group.isThreat ? row.theme.attention : Palette.secondaryText
            size: 20
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space2

            Repeater {
                model: row.group.titles

                Text {
                    required property string modelData

                    objectName: "findingTitle"
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Palette.text
                    font.pixelSize: Metrics.body
                    font.weight: Font.DemiBold
                }
            }
            ShownPath {
                objectName: "groupPath"
                Layout.fillWidth: true
                path: row.group.path
                color: Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
            Repeater {
                model: row.group.startedBy

                Text {
                    required property string modelData

                    objectName: "startedBy"
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Palette.secondaryText
                    font.pixelSize: Metrics.caption
                }
            }
        }
        RevealInFinderButton {
            objectName: "revealGroup"
            url: row.group.url
        }
        // A disabled button takes no hover, so its help text hangs on the room around it.
        Item {
            visible: row.group.isThreat
            implicitWidth: trash.implicitWidth
            implicitHeight: trash.implicitHeight

            HoverHandler {
                id: trashHover
            }
            QuietActionStyle {
                id: trash

                objectName: "trashGroup"
                anchors.fill: parent
                text: qsTr("In den Papierkorb ...")
                enabled: row.group.canRemove && !row.model.isBusy && !row.isPreparing
                onClicked: row.removeRequested()
            }
            PlainToolTip {
                visible: trashHover.hovered && row.group.removeHelp !== ""
                text: row.group.removeHelp
            }
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Storage
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One row of the duplicates list: a group's title, or one member with its check box, thumbnail,
// name (with the keeper's badge), folder line, size and reveal button.
Item {
    id: row

    required property string rowId
    required property bool isTitle
    required property string group
    required property string title
    required property url url
    required property string name
    required property string preview
    required property string icon
    required property string detail
    required property string sizeText
    required property string keeper
    required property bool isOn
    required property bool canSelect
    // The DuplicatesModel and the theme of the screen.
    property DuplicatesModel screenModel
    property Theme theme: Theme

    objectName: row.isTitle ? "title." + row.title : "member." + row.name
    implicitHeight: row.isTitle ? titlePart.implicitHeight + 4 : 52

    // A row makes only the part it shows: a long list hands many rows over at once, and a title's
    // row with a member's controls hidden inside would cost as much as a member's.
    Loader {
        id: titlePart
        active: row.isTitle
        width: parent.width
        sourceComponent: Component {
            ListGroupTitle {
                // Counts and sizes as the rest of the app writes them ("12 kB", "1 Objekt").
                upperCase: false
                title: row.title
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: !row.isTitle
        sourceComponent: Component {
            Item {
                id: member

                // The row's menu, made at its first use: a menu per row would cost every row its
                // popup while only one is ever open.
                property Menu menu: null

                RowLayout {
                    anchors.fill: parent
                    spacing: Metrics.space10

                    CheckToggle {
                        objectName: "check"
                        checked: row.isOn
                        enabled: row.canSelect
                        Accessible.name: row.name
                        onToggled: row.screenModel.toggle(row.group, row.url, checked)
                    }
                    // The thumbnail: the preview when there is one, else the file's icon.
                    Rectangle {
                        objectName: "thumbnail"
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        radius: Metrics.radius6
                        color: Qt.alpha(Palette.secondaryText, 0.1)
                        clip: true

                        Image {
                            id: previewImage
                            objectName: "previewImage"
                            anchors.fill: parent
                            source: row.isTitle ? "" : row.preview
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            // A one-pixel answer means there is no preview.
                            visible: status === Image.Ready && sourceSize.width > 1
                        }
                        Image {
                            objectName: "iconImage"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            sourceSize: Qt.size(40, 40)
                            fillMode: Image.PreserveAspectFit
                            visible: previewImage.status === Image.Ready && previewImage.sourceSize.width <= 1
                            source: visible ? row.icon : ""
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: Metrics.space2

                        Row {
                            spacing: Metrics.space6

                            Text {
                                objectName: "nameText"
                                text: row.name
                                textFormat: Text.PlainText
                                color: Palette.text
                                font.pixelSize: Metrics.body
                                wrapMode: Text.WrapAnywhere
                            }
                            Rectangle {
                                objectName: "keeperBadge"
                                visible: row.keeper !== ""
                                anchors.verticalCenter: parent.verticalCenter
                                width: badge.implicitWidth + 12
                                height: badge.implicitHeight + 2
                                radius: height / 2
                                color: Qt.alpha(row.theme.accent, 0.2)

                                Text {
                                    id: badge
                                    anchors.centerIn: parent
                                    textFormat: Text.PlainText
                                    text: row.keeper
                                    color: Palette.text
                                    font.pixelSize: Metrics.footnote
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        Text {
                            objectName: "detailText"
                            width: parent.width
                            text: row.detail
                            textFormat: Text.PlainText
                            color: Palette.secondaryText
                            font.pixelSize: Metrics.caption
                            maximumLineCount: 1
                            elide: Text.ElideMiddle
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: row.sizeText
                        color: Palette.secondaryText
                        font.pixelSize: Metrics.callout
                    }
                    RevealInFinderButton {
                        url: row.url
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Palette.hairline
                }
                TapHandler {
                    enabled: row.screenModel.canIgnore
                    acceptedButtons: Qt.RightButton
                    onTapped: {
                        if (!member.menu)
                            member.menu = rowMenu.createObject(member);
                        member.menu.popup();
                    }
                }
                Component {
                    id: rowMenu

                    FittedMenu {
                        IgnoreButton {
                            objectName: "ignoreItem"
                            enabled: !row.screenModel.isActing
                            perform: () => row.screenModel.ignoreFile(row.url)
                        }
                    }
                }
            }
        }
    }
}

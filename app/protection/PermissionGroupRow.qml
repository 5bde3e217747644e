// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Protection
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One privacy service with the apps that hold it: a collapsible group, closed at first, whose check
// box ticks every app of the service (also where select-all would leave them), and one row with a
// check box per app.
Column {
    id: row

    // The group: "service", "title", "ids" and "permissions".
    required property var group
    // A PrivacyExtrasModel.
    required property PrivacyExtrasModel model
    property bool expanded: false

    readonly property bool allTicked: {
        const selected = row.model.selected;
        return row.group.ids.every(id => selected.indexOf(id) >= 0);
    }

    objectName: "permissionGroup." + group.service
    spacing: Metrics.space2

    Item {
        width: row.width
        height: label.implicitHeight + 8

        TapHandler {
            onTapped: row.expanded = !row.expanded
        }
        RowLayout {
            id: label

            anchors.fill: parent
            anchors.topMargin: Metrics.space4
            anchors.bottomMargin: Metrics.space4
            spacing: Metrics.space10

            AbstractButton {
                id: disclosure

                objectName: "disclosure"
                implicitWidth: 16
                implicitHeight: 16
                Accessible.name: row.expanded ? qsTr("Zuklappen") : qsTr("Aufklappen")
                onClicked: row.expanded = !row.expanded

                contentItem: TintedSymbol {
                    name: "chevron.forward"
                    size: 12
                    color: Palette.secondaryText
                    rotation: row.expanded ? 90 : 0
                }
                background: Item {
                    FocusRing {
                        control: disclosure
                        cornerRadius: Metrics.radius4
                    }
                }
            }
            CheckToggle {
                objectName: "groupToggle"
                checked: row.allTicked
                Accessible.name: row.group.title
                onToggled: row.model.setGroupSelected(row.group.service, checked)
            }
            Text {
                text: row.group.title
                textFormat: Text.PlainText
                color: Palette.text
                font.pixelSize: Metrics.body
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "groupCount"
                textFormat: Text.PlainText
                text: row.group.permissions.length === 1 ? qsTr("1 Programm") : qsTr("%1 Programme").arg(row.group.permissions.length)
                color: Palette.secondaryText
                font.pixelSize: Metrics.callout
            }
        }
    }
    Repeater {
        model: row.expanded ? row.group.permissions : []

        RowLayout {
            id: appRow

            required property var modelData

            objectName: "permissionRow." + modelData.id
            x: 26
            width: row.width - 26
            spacing: Metrics.space10

            CheckToggle {
                objectName: "permissionToggle"
                checked: row.model.selected.indexOf(appRow.modelData.id) >= 0
                Accessible.name: appRow.modelData.appName
                onToggled: row.model.setPermissionSelected(appRow.modelData.id, checked)
            }
            // The bundle's own icon where it can be read, else a neutral app symbol.
            Item {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18

                Image {
                    anchors.fill: parent
                    visible: appRow.modelData.icon !== ""
                    source: appRow.modelData.icon
                    sourceSize: Qt.size(36, 36)
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                TintedSymbol {
                    anchors.fill: parent
                    visible: appRow.modelData.icon === ""
                    name: "app.generic"
                    size: 18
                    color: Palette.softViolet
                }
            }
            Text {
                Layout.fillWidth: true
                text: appRow.modelData.appName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Palette.text
                font.pixelSize: Metrics.body
            }
            Text {
                text: appRow.modelData.bundleID
                textFormat: Text.PlainText
                color: Palette.secondaryText
                font.pixelSize: Metrics.caption
            }
        }
    }
}

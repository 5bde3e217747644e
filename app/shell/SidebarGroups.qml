import QtQuick
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// The areas in their groups: a heading for titled groups, a 14-point gap before an untitled group
// that is not the first, then one row per area; 1 point between all rows.
Column {
    id: groups

    property string module: "vezodEdav"
    property int protectionBadge: 0
    signal chosen(string area)

    spacing: 1

    Repeater {
        model: SidebarAreas.groups

        Column {
            id: group
            required property var modelData
            required property int index

            width: groups.width
            spacing: 1

            Kit.GroupTitle {
                objectName: "groupTitle"
                visible: group.modelData.title !== ""
                width: parent.width
                leftPadding: 10
                rightPadding: 10
                topPadding: 12
                bottomPadding: 5
                title: group.modelData.title
            }

            Item {
                visible: group.modelData.title === "" && group.index > 0
                width: 1
                height: 14
            }

            Repeater {
                model: group.modelData.areas

                SidebarItem {
                    required property var modelData

                    width: group.width
                    area: modelData.name
                    title: modelData.title
                    symbolSource: modelData.icon
                    selected: groups.module === modelData.name
                    badge: modelData.name === "protection" ? groups.protectionBadge : 0
                    onClicked: groups.chosen(modelData.name)
                }
            }
        }
    }
}

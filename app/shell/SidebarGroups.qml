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
    // The arrow keys moved the focus to `row`.
    signal stepped(Item row)

    spacing: Kit.Metrics.space1

    // The rows in sidebar order, for moving with the arrow keys.
    readonly property var order: {
        const names = [];
        for (const group of SidebarAreas.groups)
            for (const area of group.areas)
                names.push(area.name);
        return names;
    }

    // Chooses the area `step` rows away from `area` and gives its row the keyboard focus.
    function step(area, by) {
        const at = groups.order.indexOf(area) + by;
        if (at < 0 || at >= groups.order.length)
            return;
        groups.chosen(groups.order[at]);
        const row = groups.rowOf(groups.order[at], groups);
        if (row) {
            row.forceActiveFocus(Qt.TabFocusReason);
            groups.stepped(row);
        }
    }

    function rowOf(area, item) {
        if (item.objectName === "sidebarItem-" + area)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = groups.rowOf(area, item.children[i]);
            if (found)
                return found;
        }
        return null;
    }

    Repeater {
        model: SidebarAreas.groups

        Column {
            id: group
            required property var modelData
            required property int index

            width: groups.width
            spacing: Kit.Metrics.space1

            Kit.GroupTitle {
                objectName: "groupTitle"
                visible: group.modelData.title !== ""
                width: parent.width
                leftPadding: Kit.Metrics.space10
                rightPadding: Kit.Metrics.space10
                topPadding: Kit.Metrics.space12
                bottomPadding: Kit.Metrics.space5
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
                    onStepped: by => groups.step(modelData.name, by)
                }
            }
        }
    }
}

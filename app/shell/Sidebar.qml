import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// The column of areas in their groups. When the window is too short for the whole list, the list
// scrolls (by the wheel, its scroll bar, or a row the arrow keys reach) and its last 28 points fade
// out; otherwise it stands still with free space below.
Item {
    id: sidebar
    objectName: "sidebar"

    // The highlighted area's raw value.
    property string module: "vezodEdav"
    // Threats the protection row shows as a badge; 0 shows none.
    property int protectionBadge: 0
    signal chosen(string area)

    implicitWidth: panel.width + 20

    Kit.Glass {
        id: panel
        objectName: "kestrane.mode.live"
        x: 10
        y: 10
        width: 224
        height: sidebar.height - 20
        cornerRadius: Kit.Metrics.radius16

        Accessible.role: Accessible.Pane
        Accessible.name: "kestrane.mode.live"

        // Where every frame redraws the whole window (OpenGL and the like), the panel, still while the
        // backdrop drifts under it, is drawn once into a texture and laid over the backdrop as one
        // picture. Qt's software renderer redraws only what changed anyway.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software

        Column {
            id: column
            anchors.fill: parent
            anchors.leftMargin: Kit.Metrics.space10
            anchors.rightMargin: Kit.Metrics.space10
            anchors.bottomMargin: Kit.Metrics.space10

            Item {
                width: 1
                height: 40
            }

            Kit.BrandMark {
                id: brand
                width: column.width
            }

            Flickable {
                id: scroller
                objectName: "sidebarScroller"

                // The plain list needs its height and at least 8 points of gap below it.
                readonly property bool overflowing: groups.implicitHeight + 8 > height

                width: column.width
                height: column.height - 40 - brand.implicitHeight
                contentWidth: width
                contentHeight: groups.implicitHeight + (overflowing ? 28 : 0)
                interactive: overflowing
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                // A mouse without a wheel needs something to take hold of, and the bar shows that
                // more areas lie below.
                ScrollBar.vertical: ScrollBar {
                    objectName: "sidebarScrollBar"
                    policy: scroller.overflowing ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                // Brings a row the arrow keys reached whole into view.
                function reveal(row) {
                    const top = row.mapToItem(groups, 0, 0).y;
                    if (top < contentY)
                        contentY = top;
                    else if (top + row.height > contentY + height - 28)
                        contentY = Math.min(top + row.height - height + 28, contentHeight - height);
                }

                // The fade at the ends is a shader effect, which Qt's software renderer does not run:
                // there the list ends at its edges.
                layer.enabled: overflowing && GraphicsInfo.api !== GraphicsInfo.Software
                layer.effect: OpacityMask {
                    maskSource: fade
                }

                SidebarGroups {
                    id: groups
                    width: scroller.width
                    module: sidebar.module
                    protectionBadge: sidebar.protectionBadge
                    onChosen: area => sidebar.chosen(area)
                    onStepped: row => scroller.reveal(row)
                }
            }

            Item {
                id: fade
                visible: false
                width: scroller.width
                height: scroller.height

                Rectangle {
                    width: parent.width
                    height: parent.height - 28
                    color: "white"
                }
                Rectangle {
                    y: parent.height - 28
                    width: parent.width
                    height: 28
                    gradient: Gradient {
                        GradientStop { position: 0; color: "white" }
                        GradientStop { position: 1; color: "transparent" }
                    }
                }
            }
        }
    }
}

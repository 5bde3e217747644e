// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A menu entry that shows its text as written. Entries carry app names and paths, and the toolkit's
// entry guesses the format: "<b>…" comes out bold and "<img …>" loads a picture, from the network
// too, or takes the app down while the menu is built. The check mark, the submenu arrow and a
// symbol (`icon.source`, drawn in `icon.color`) stay where the toolkit's entry has them; the
// command's keys stand on the trailing side.
MenuItem {
    id: control

    // The keys of the entry's command as the desktop writes them (a Shortcut's `nativeText`),
    // shown on the trailing side in the secondary colour; none by default.
    property string shortcutText

    contentItem: Item {
        implicitWidth: entry.implicitWidth + (keys.visible ? keys.implicitWidth + 24 : 0)
        implicitHeight: entry.implicitHeight

        Row {
            id: entry

            readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
            // Every entry of a menu that holds a check mark leaves its column free, so all texts
            // start in one column.
            readonly property real markWidth: control.checkable && control.indicator ? control.indicator.width
                                              : control.menu !== null && control.menu.markWidth > 0 ? control.menu.markWidth : 0
            readonly property real indicatorPadding: markWidth > 0 ? markWidth + control.spacing : 0
            anchors.fill: parent
            leftPadding: !control.mirrored ? indicatorPadding : arrowPadding
            rightPadding: control.mirrored ? indicatorPadding : arrowPadding
            spacing: control.spacing
            layoutDirection: control.mirrored ? Qt.RightToLeft : Qt.LeftToRight

            TintedSymbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: String(control.icon.source) !== ""
                source: control.icon.source
                size: control.icon.width
                color: control.icon.color
            }
            Text {
                objectName: "plainMenuItemText"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.palette.windowText
            }
        }
        Text {
            id: keys
            objectName: "plainMenuItemKeys"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: control.mirrored ? undefined : parent.right
            anchors.left: control.mirrored ? parent.left : undefined
            anchors.rightMargin: entry.rightPadding
            anchors.leftMargin: entry.leftPadding
            visible: control.shortcutText !== ""
            text: control.shortcutText
            textFormat: Text.PlainText
            font: control.font
            color: Palette.secondaryText
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A menu entry that shows its text as written. Entries carry app names and paths, and the toolkit's
// entry guesses the format: "<b>…" comes out bold and "<img …>" loads a picture, from the network
// too, or takes the app down while the menu is built. The check mark, the submenu arrow and a
// symbol (`icon.source`, drawn in `icon.color`) stay where the toolkit's entry has them.
MenuItem {
    id: control

    contentItem: Row {
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checkable && control.indicator ? control.indicator.width + control.spacing : 0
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
}

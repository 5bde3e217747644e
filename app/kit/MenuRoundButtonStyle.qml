// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A round, icon-only button of the menu-bar panel; `symbol` is its label, `size` its diameter.
Button {
    id: control

    property real size: 32
    property string symbol

    implicitWidth: size
    implicitHeight: size
    padding: 0
    opacity: enabled ? 1 : 0.4
    Accessible.name: ToolTip.text

    contentItem: Item {
        TintedSymbol {
            objectName: "menuRoundGlyph"
            anchors.centerIn: parent
            name: control.symbol
            size: control.size * 0.4
            color: Palette.text
        }
    }

    background: Rectangle {
        objectName: "menuRoundBackground"
        radius: width / 2
        color: Qt.rgba(1, 1, 1, control.down ? 0.18 : 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)

        FocusRing {
            control: control
            cornerRadius: width / 2
        }
    }
}

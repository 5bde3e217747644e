// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The small borderless cross that closes the notice row and the result banner.
AbstractButton {
    id: cross

    implicitWidth: 20
    implicitHeight: 20
    hoverEnabled: true
    Accessible.name: qsTr("Schließen")

    contentItem: TintedSymbol {
        name: "xmark"
        size: 12
        color: cross.hovered ? Palette.text : Palette.secondaryText
    }
    background: Item {
        FocusRing {
            control: cross
            cornerRadius: Metrics.radius10
        }
    }
}

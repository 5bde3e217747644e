// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The ring that shows which control the keyboard has reached: an accent outline just outside the
// control while it holds focus that came from the keyboard. Place it inside the control.
Rectangle {
    // The control whose keyboard focus is shown; its parent by default.
    property Item control: parent
    property real cornerRadius: Metrics.radius6

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -Metrics.space3
    radius: cornerRadius + Metrics.space3
    color: "transparent"
    border.width: 2
    border.color: Palette.softViolet
    visible: control !== null && !!control.visualFocus
    z: 100
}

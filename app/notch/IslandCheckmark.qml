// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import Kestrane.Notch

// The tick of a finished clean-up: a white check on a green disc that springs from 30 % to full size
// and bounces once the alert has appeared; with reduced motion it is at full size from the start.
Item {
    id: mark

    property bool appeared: false
    property bool reduced: false
    property real bounce: 1

    implicitWidth: 28
    implicitHeight: 28
    scale: appeared || reduced ? 1 : 0.3

    Behavior on scale {
        NumberAnimation {
            duration: IslandSprings.duration(0.45, 0.5, mark.reduced)
            easing: IslandSprings.easing(0.45, 0.5, mark.reduced)
        }
    }
    onAppearedChanged: bouncing.restart()

    SequentialAnimation {
        id: bouncing
        NumberAnimation {
            target: mark
            property: "bounce"
            to: 1.15
            duration: 120
            easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: mark
            property: "bounce"
            to: 1
            duration: 220
            easing.type: Easing.OutBack
        }
    }

    Rectangle {
        objectName: "islandCheckmarkDisc"
        anchors.centerIn: parent
        width: 25
        height: 25
        radius: width / 2
        scale: mark.bounce
        color: Palette.ok

        TintedSymbol {
            anchors.centerIn: parent
            name: "checkmark"
            size: 15
            color: "white"
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import Kestrane.Notch

// The notch's outline traced once in the scan colours when the intro begins, then faded: drawn within
// 0.6 s, gone by 1.0 s. With reduced motion it never shows.
Item {
    id: ring

    property size notch: Qt.size(200, 32)
    property bool reduced: false
    property real drawn: 0
    property bool gone: false

    width: notch.width
    height: notch.height
    visible: !reduced
    opacity: gone || reduced ? 0 : 1

    Behavior on opacity {
        NumberAnimation {
            duration: 300
            easing.type: Easing.OutCubic
        }
    }

    IslandEdgeRun {
        notch: ring.notch
        corner: 8
        to: ring.drawn
        colors: IslandPalette.scan
        lineWidth: 2.5
        glow: Qt.alpha(Palette.violet, 0.8)
        glowRadius: 5
    }

    NumberAnimation {
        id: trace
        target: ring
        property: "drawn"
        to: 1
        duration: 600
        easing.type: Easing.OutCubic
    }
    Timer {
        id: fade
        interval: 700
        onTriggered: ring.gone = true
    }
    Component.onCompleted: {
        if (reduced)
            return;
        trace.start();
        fade.start();
    }
}

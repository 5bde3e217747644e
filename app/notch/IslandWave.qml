// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes
import Kestrane.Notch

// A green copy of the island's outline that swells downwards and outwards by a quarter while it
// fades, 0.15 s after it is shown. It takes no pointer input.
Shape {
    id: wave

    property real flare: 0
    property real corner: 8
    property bool spread: false

    opacity: spread ? 0 : 0.8
    transform: Scale {
        origin.x: wave.width / 2
        origin.y: 0
        xScale: wave.spread ? 1.25 : 1
        yScale: xScale

        Behavior on xScale {
            NumberAnimation {
                duration: 700
                easing.type: Easing.OutCubic
            }
        }
    }

    Behavior on opacity {
        NumberAnimation {
            duration: 700
            easing.type: Easing.OutCubic
        }
    }
    Timer {
        interval: 150
        running: true
        onTriggered: wave.spread = true
    }

    ShapePath {
        strokeColor: Palette.ok
        strokeWidth: 2
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        PathSvg {
            path: IslandShapes.outline(wave.width, wave.height, wave.flare, wave.corner)
        }
    }
}

import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Kestrane.Notch

// A round progress ring: a faint full circle, and over it the filled share from the top, clockwise, in
// an angular gradient of `colors` that closes on itself; a dot of it shows even at 0. What is put
// inside sits in its centre.
Item {
    id: ring

    property real share: 0
    property var colors: []
    property real lineWidth: 5
    // Changes of the share spring into place.
    property bool springs: false
    default property alias center: middle.data
    property real shown: share

    Behavior on shown {
        enabled: ring.springs
        NumberAnimation {
            duration: IslandSprings.duration(0.6, 1.0)
            easing: IslandSprings.easing(0.6, 1.0)
        }
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.1)
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.lineWidth) / 2
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        id: arc
        objectName: "islandRingArc"
        anchors.fill: parent
        visible: false
        ShapePath {
            strokeColor: "white"
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.lineWidth) / 2
                radiusY: radiusX
                startAngle: -90
                sweepAngle: 360 * Math.min(1, Math.max(ring.shown, 0.001))
            }
        }
    }
    Effects.ConicalGradient {
        anchors.fill: parent
        source: arc
        angle: 0
        gradient: IslandGradient {
            colors: ring.colors
            closed: true
        }
    }
    Item {
        id: middle
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}

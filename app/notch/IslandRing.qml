import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Kestrane.Notch

// A round progress ring: a faint full circle, and over it the filled share from the top, clockwise, in
// an angular gradient of `colors` that closes on itself; a dot of it shows even at 0. What is put
// inside sits in its centre. Qt's software renderer runs no shader effects: there the gradient is
// painted on the processor.
Item {
    id: ring

    property real share: 0
    property var colors: []
    property real lineWidth: 5
    // Changes of the share spring into place.
    property bool springs: false
    default property alias center: middle.data
    property real shown: share
    readonly property real radius: (width - lineWidth) / 2
    // A dot of the share shows even at 0.
    readonly property real filled: Math.min(1, Math.max(shown, 0.001))
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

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
                radiusX: ring.radius
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: ring.shaded ? shadedArc : paintedArc
    }

    Component {
        id: shadedArc

        Item {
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
                        radiusX: ring.radius
                        radiusY: radiusX
                        startAngle: -90
                        sweepAngle: 360 * ring.filled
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
        }
    }

    Component {
        id: paintedArc

        IslandGradientPainting {
            path: IslandShapes.ring(ring.width / 2, ring.height / 2, ring.radius, ring.filled)
            lineWidth: ring.lineWidth
            colors: ring.colors
            closed: true
            conical: true
        }
    }
    Item {
        id: middle
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
}

// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects

// One comet-like ring of the orb: a thin outline lit from 8 % to 76 % of the turn (violet, magenta,
// cyan, fading in and out) with a soft violet glow. It is drawn once into a texture with room for the
// glow around it, so a step of its turn redraws a rotated texture and nothing else.
Item {
    id: ring

    property real ringDiameter: 0
    readonly property real lineWidth: 2.5
    readonly property real glowRoom: 20

    width: ringDiameter + 2 * glowRoom
    height: width
    visible: ringDiameter > 0
    layer.enabled: visible
    layer.smooth: true

    Shape {
        id: outline
        x: ring.glowRoom
        y: ring.glowRoom
        width: ring.ringDiameter
        height: ring.ringDiameter
        visible: false
        layer.enabled: true
        layer.samples: 4

        // The outline lies inside the frame; stops run counter-clockwise from the start angle, so the
        // lit arc is laid out backwards from the top left.
        ShapePath {
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            fillGradient: ConicalGradient {
                centerX: outline.width / 2
                centerY: outline.height / 2
                angle: 150
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.24; color: Qt.rgba(Palette.cyan.r, Palette.cyan.g, Palette.cyan.b, 0) }
                GradientStop { position: 0.4; color: Qt.rgba(Palette.cyan.r, Palette.cyan.g, Palette.cyan.b, 0.7) }
                GradientStop { position: 0.54; color: Qt.rgba(Palette.magenta.r, Palette.magenta.g, Palette.magenta.b, 0.9) }
                GradientStop { position: 0.7; color: Qt.rgba(Palette.softViolet.r, Palette.softViolet.g, Palette.softViolet.b, 0.95) }
                GradientStop { position: 0.92; color: Qt.rgba(Palette.softViolet.r, Palette.softViolet.g, Palette.softViolet.b, 0) }
                GradientStop { position: 1; color: "transparent" }
            }
            PathAngleArc {
                centerX: outline.width / 2
                centerY: outline.height / 2
                radiusX: outline.width / 2
                radiusY: outline.height / 2
                startAngle: 0
                sweepAngle: 360
            }
            PathAngleArc {
                moveToStart: true
                centerX: outline.width / 2
                centerY: outline.height / 2
                radiusX: Math.max(0, outline.width / 2 - ring.lineWidth)
                radiusY: Math.max(0, outline.height / 2 - ring.lineWidth)
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Effects.DropShadow {
        anchors.fill: outline
        source: outline
        radius: 6
        samples: 13
        color: Qt.rgba(Palette.softViolet.r, Palette.softViolet.g, Palette.softViolet.b, 0.8)
        transparentBorder: true
        cached: true
    }
}

// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes

// A circular band of an orb ring, centred in its square, lit along the ring's arc: the ring's outline
// in its own colours, or (glow) a band of its soft violet halo, whose light follows the outline's.
Shape {
    id: band

    property real outerRadius: width / 2
    property real innerRadius: 0
    // Scales the light of every point of the arc.
    property real strength: 1
    property bool glow: false

    // Colour and opacity where the light of the arc changes, at fractions of the turn; stops run
    // counter-clockwise from the start angle, so the lit arc is laid out backwards from the top left.
    readonly property var stops: [
        { at: 0.24, color: Palette.cyan, alpha: 0 },
        { at: 0.4, color: Palette.cyan, alpha: 0.7 },
        { at: 0.54, color: Palette.magenta, alpha: 0.9 },
        { at: 0.7, color: Palette.softViolet, alpha: 0.95 },
        { at: 0.92, color: Palette.softViolet, alpha: 0 }
    ]

    function tint(index) {
        const stop = stops[index]
        const color = glow ? Palette.softViolet : stop.color
        return Qt.rgba(color.r, color.g, color.b, stop.alpha * strength)
    }

    ShapePath {
        strokeColor: "transparent"
        fillRule: ShapePath.OddEvenFill
        fillGradient: ConicalGradient {
            centerX: band.width / 2
            centerY: band.height / 2
            angle: 150
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: band.stops[0].at; color: band.tint(0) }
            GradientStop { position: band.stops[1].at; color: band.tint(1) }
            GradientStop { position: band.stops[2].at; color: band.tint(2) }
            GradientStop { position: band.stops[3].at; color: band.tint(3) }
            GradientStop { position: band.stops[4].at; color: band.tint(4) }
            GradientStop { position: 1; color: "transparent" }
        }
        PathAngleArc {
            centerX: band.width / 2
            centerY: band.height / 2
            radiusX: Math.max(0, band.outerRadius)
            radiusY: radiusX
            startAngle: 0
            sweepAngle: 360
        }
        PathAngleArc {
            moveToStart: true
            centerX: band.width / 2
            centerY: band.height / 2
            radiusX: Math.max(0, band.innerRadius)
            radiusY: radiusX
            startAngle: 0
            sweepAngle: 360
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes as Shapes
import Qt5Compat.GraphicalEffects

// The menu-bar panel's dark background: the window colour under a deep violet wash from the top
// and three soft glows (violet top right, magenta on the left, cyan along the top).
Item {
    id: backdrop

    Accessible.ignored: true

    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software
    readonly property var glows: [
        { "colour": Qt.alpha(Palette.violet, 0.45), "x": 0.9, "y": 0.12, "radius": 300 },
        { "colour": Qt.alpha(Palette.magenta, 0.22), "x": 0, "y": 0.75, "radius": 280 },
        { "colour": Qt.alpha(Palette.cyan, 0.14), "x": 0.2, "y": 0, "radius": 240 }
    ]

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(27 / 255, 20 / 255, 70 / 255, 1) }
            GradientStop { position: 1; color: Palette.window }
        }
    }
    Repeater {
        model: backdrop.shaded ? backdrop.glows : []
        delegate: RadialGradient {
            required property var modelData
            anchors.fill: parent
            horizontalOffset: (modelData.x - 0.5) * backdrop.width
            verticalOffset: (modelData.y - 0.5) * backdrop.height
            horizontalRadius: modelData.radius
            verticalRadius: modelData.radius
            gradient: Gradient {
                GradientStop { position: 0; color: modelData.colour }
                GradientStop { position: 0.5; color: "transparent" }
            }
        }
    }

    // Qt's software renderer runs no shader effects: there each glow is a disc filled with the same
    // fade, which reaches nothing at half the radius.
    Repeater {
        model: backdrop.shaded ? [] : backdrop.glows
        delegate: Shapes.Shape {
            id: glow
            required property var modelData
            readonly property real reach: modelData.radius / 2
            x: modelData.x * backdrop.width - reach
            y: modelData.y * backdrop.height - reach
            width: 2 * reach
            height: 2 * reach

            Shapes.ShapePath {
                strokeColor: "transparent"
                fillGradient: Shapes.RadialGradient {
                    centerX: glow.reach
                    centerY: glow.reach
                    centerRadius: glow.reach
                    focalX: glow.reach
                    focalY: glow.reach
                    GradientStop { position: 0; color: glow.modelData.colour }
                    GradientStop { position: 1; color: "transparent" }
                }
                PathAngleArc {
                    centerX: glow.reach
                    centerY: glow.reach
                    radiusX: glow.reach
                    radiusY: glow.reach
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
    }
}

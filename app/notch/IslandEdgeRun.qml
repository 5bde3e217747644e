// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Kestrane.Notch

// One coloured run of the glow round the notch: the stretch `from` … `to` of the U just outside the
// notch, stroked in a gradient of `colors` from its leading to its trailing edge, with a soft glow
// of its first colour (none with increased contrast, where the line is wider instead).
Item {
    id: run

    property size notch: Qt.size(200, 32)
    property real corner: 8
    property real from: 0
    property real to: 1
    property var colors: []
    property bool contrast: false
    property real lineWidth: contrast ? 3 : 2
    property color glow: Qt.alpha(colors.length > 0 ? colors[0] : "white", contrast ? 0 : 0.6)
    property real glowRadius: 4
    // Room round the notch for the line and its glow, which lie outside the notch's frame.
    readonly property real margin: Metrics.space10
    readonly property string path: IslandShapes.edge(margin, 0, notch.width, notch.height, corner, 1.5, from, to)
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    x: -margin
    width: notch.width + 2 * margin
    height: notch.height + margin

    Loader {
        anchors.fill: parent
        sourceComponent: run.shaded ? shadedRun : paintedRun
    }

    Component {
        id: shadedRun

        Item {
            Shape {
                id: line
                anchors.fill: parent
                visible: false
                ShapePath {
                    strokeColor: "white"
                    strokeWidth: run.lineWidth
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.MiterJoin
                    miterLimit: 10
                    PathSvg {
                        path: run.path
                    }
                }
            }
            Effects.LinearGradient {
                id: painted
                anchors.fill: parent
                source: line
                visible: false
                start: Qt.point(0, 0)
                end: Qt.point(run.width, 0)
                gradient: IslandGradient {
                    colors: run.colors
                }
            }
            SoftShadow {
                anchors.fill: parent
                source: painted
                color: run.glow
                radius: run.glowRadius
                horizontalOffset: 0
                verticalOffset: 0
            }
        }
    }

    // Without shaders the line is painted plainly, without its glow.
    Component {
        id: paintedRun

        IslandGradientPainting {
            path: run.path
            lineWidth: run.lineWidth
            colors: run.colors
            horizontal: true
        }
    }
}

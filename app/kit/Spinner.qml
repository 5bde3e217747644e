// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

// The busy indicator in the accent colour: a turning arc over a faint full circle, so it shows on
// the near-black backdrop.
BusyIndicator {
    id: control

    property real size: 32
    property color tint: Palette.softViolet

    padding: 0
    implicitWidth: size
    implicitHeight: size

    contentItem: Item {
        implicitWidth: control.size
        implicitHeight: control.size
        opacity: control.running ? 1 : 0

        Shape {
            id: arc
            objectName: "spinnerArc"
            anchors.fill: parent

            ShapePath {
                strokeColor: Qt.rgba(1, 1, 1, 0.1)
                strokeWidth: Math.max(2, control.size / 12)
                fillColor: "transparent"
                PathAngleArc {
                    centerX: control.size / 2
                    centerY: control.size / 2
                    radiusX: control.size / 2 - control.size / 12
                    radiusY: control.size / 2 - control.size / 12
                    startAngle: 0
                    sweepAngle: 360
                }
            }
            ShapePath {
                strokeColor: control.tint
                strokeWidth: Math.max(2, control.size / 12)
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: control.size / 2
                    centerY: control.size / 2
                    radiusX: control.size / 2 - control.size / 12
                    radiusY: control.size / 2 - control.size / 12
                    startAngle: -90
                    sweepAngle: 100
                }
            }

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: control.running && control.visible
            }
        }
    }
}

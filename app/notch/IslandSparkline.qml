import QtQuick
import QtQuick.Shapes
import Kestrane.Notch

// A sparkline of recent samples (0 at the bottom, 1 at the top), `capacity` of them filling the width:
// the line, and beneath it the area down to the bottom edge fading out.
Item {
    id: spark

    property var values: []
    property int capacity: 24
    property color color: "white"
    property real lineWidth: 1.5
    // Drawn up to this share of the line's length.
    property real drawn: 1
    property bool filled: true

    Shape {
        anchors.fill: parent
        visible: spark.filled
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: 0
                y2: spark.height
                GradientStop {
                    position: 0
                    color: Qt.alpha(spark.color, 0.35)
                }
                GradientStop {
                    position: 1
                    color: Qt.alpha(spark.color, 0)
                }
            }
            PathSvg {
                path: IslandShapes.sparkline(spark.values, spark.capacity, spark.width, spark.height, true)
            }
        }
    }
    Shape {
        objectName: "islandSparklineLine"
        anchors.fill: parent
        ShapePath {
            strokeColor: spark.color
            strokeWidth: spark.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: IslandShapes.sparkline(spark.values, spark.capacity, spark.width, spark.height, false, spark.drawn)
            }
        }
    }
}

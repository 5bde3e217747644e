import Kestrane.Widget
import QtQuick

// The used share of the volume: a faint track with the share filled in `tint`.
Item {
    id: bar

    property real fraction: 0
    property color tint: WidgetColors.accent

    implicitHeight: 4
    Rectangle {
        anchors.fill: parent
        radius: 2
        color: WidgetColors.secondary
        opacity: 0.3
    }
    Rectangle {
        objectName: "usageFill"
        height: parent.height
        radius: 2
        width: parent.width * Math.max(0, Math.min(1, bar.fraction))
        color: bar.tint
    }
}

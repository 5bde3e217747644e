// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A thin bar showing a fraction of its width.
Item {
    id: root

    property real fraction: 0
    // The fill's colour; the accent when not set.
    property color tint: "transparent"
    property color accent: Theme.accent
    property real minimumWidth: 0

    implicitHeight: 6
    implicitWidth: 120

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.1)
    }

    Rectangle {
        objectName: "proportionFill"
        height: parent.height
        width: ProportionFill.fillWidth(root.width, root.fraction, root.minimumWidth)
        radius: height / 2
        color: root.tint.a > 0 ? root.tint : root.accent
        visible: width > 0
    }
}

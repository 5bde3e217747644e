// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick

// Frosted glass for panels over the aurora. Back to front: a faint fill, a thin dark veil in place of
// the blurred backdrop, the content, and a hairline border drawn inside the shape.
//     Glass { cornerRadius: 18; Label { anchors.centerIn: parent; text: "…" } }
Item {
    id: root

    property real cornerRadius: Metrics.radius16
    default property alias content: contentArea.data

    // Sized by the caller; otherwise by the first content item.
    implicitWidth: contentArea.children.length > 0 ? contentArea.children[0].implicitWidth : 0
    implicitHeight: contentArea.children.length > 0 ? contentArea.children[0].implicitHeight : 0

    Rectangle {
        objectName: "glassFill"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Palette.glass
    }

    Rectangle {
        objectName: "glassMaterial"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Qt.rgba(0.11, 0.10, 0.16, 0.42)
        opacity: 0.6
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Rectangle {
        objectName: "glassBorder"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: Palette.glassBorder
    }
}

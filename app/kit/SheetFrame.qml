// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// The frame the permission sheets share: a centred column, 18 points apart, 32 points of padding,
// 520 points wide, on the sheet's dark ground. While its window is visible it asks for a check
// every `pollInterval` seconds (at once when it becomes visible).
Rectangle {
    id: root

    default property alias rows: column.data
    property real pollInterval: 1

    signal poll

    width: 520
    implicitWidth: 520
    implicitHeight: column.implicitHeight + 64
    color: Qt.rgba(0.08, 0.08, 0.12, 1)
    radius: Metrics.radius14
    border.width: 1
    border.color: Palette.glassBorder

    WindowVisiblePolling {
        objectName: "sheetPolling"
        interval: root.pollInterval
        onCheck: root.poll()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Metrics.space32
        spacing: Metrics.space18
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// The box of numbered steps in a permission sheet; its children are SheetStep rows.
Rectangle {
    id: root

    default property alias steps: column.data

    implicitHeight: column.implicitHeight + 32
    radius: Metrics.radius12
    color: Qt.rgba(1, 1, 1, 0.06)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Metrics.space16
        spacing: Metrics.space10
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A selection control placed as the bar above a list.
Item {
    id: root

    property alias list: control.list
    property alias selectionState: control.selectionState
    property alias canSelectAll: control.canSelectAll

    signal selectAll
    signal deselectAll

    implicitWidth: control.implicitWidth + 44
    implicitHeight: control.implicitHeight + 6

    SelectionControl {
        id: control
        anchors.left: parent.left
        anchors.leftMargin: Metrics.space22
        anchors.top: parent.top
        onSelectAll: root.selectAll()
        onDeselectAll: root.deselectAll()
    }
}

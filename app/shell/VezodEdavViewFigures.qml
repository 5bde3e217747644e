// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick

// One figure per area side by side, each after the first behind a hairline; a done figure opens
// its area's screen. Areas this build cannot check yet are named in a dimmed cell.
Item {
    id: root

    // The "figures" list of the view state.
    property var figures: []
    property var unavailable: []

    signal opened(string area)

    implicitHeight: sizer.implicitHeight

    // Every cell is as high as a figure.
    Figure {
        id: sizer
        visible: false
    }

    Row {
        id: row
        width: root.width

        Repeater {
            model: root.figures

            Item {
                id: cell

                required property var modelData
                required property int index

                objectName: "figure-" + modelData.module
                width: root.width / Math.max(1, root.figures.length + root.unavailable.length)
                height: sizer.implicitHeight

                Figure {
                    id: figure
                    anchors.fill: parent
                    label: cell.modelData.label
                    value: cell.modelData.value
                    detail: cell.modelData.detail
                    warns: cell.modelData.warns
                    valueWarns: cell.modelData.valueWarns
                    isDone: cell.modelData.isDone
                }

                Rectangle {
                    visible: cell.index > 0
                    width: 1
                    height: parent.height
                    color: Palette.hairline
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: cell.modelData.enabled
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.opened(cell.modelData.module)
                }

                Accessible.role: Accessible.Button
                Accessible.name: cell.modelData.label
                Accessible.description: cell.modelData.accessibleValue
            }
        }

        Repeater {
            model: root.unavailable

            Item {
                id: missing

                required property var modelData
                required property int index

                width: root.width / Math.max(1, root.figures.length + root.unavailable.length)
                height: sizer.implicitHeight
                opacity: 0.5

                Rectangle {
                    visible: root.figures.length > 0 || missing.index > 0
                    width: 1
                    height: parent.height
                    color: Palette.hairline
                }

                Column {
                    id: notAvailable
                    x: 22
                    y: 18
                    spacing: 4

                    Text {
                        text: missing.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Palette.secondaryText
                    }
                    Text {
                        text: qsTr("Noch nicht verfügbar")
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Palette.secondaryText
                    }
                }
            }
        }
    }
}

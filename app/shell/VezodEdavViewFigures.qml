// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// One figure per area side by side, each after the first behind a hairline; a done figure opens
// its area's screen. Only areas that run have a figure.
Item {
    id: root

    // The "figures" list of the view state.
    property var figures: []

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
                width: root.width / Math.max(1, root.figures.length)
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

                // The whole cell is the button: the keyboard reaches it with Tab (Space opens), the
                // pointer clicks anywhere on it.
                AbstractButton {
                    id: opener

                    objectName: "figureButton-" + cell.modelData.module
                    anchors.fill: parent
                    enabled: cell.modelData.enabled
                    onClicked: root.opened(cell.modelData.module)
                    Accessible.name: cell.modelData.label
                    Accessible.description: cell.modelData.accessibleValue

                    background: Item {
                        FocusRing {
                            control: opener
                            anchors.margins: Metrics.space2
                            cornerRadius: Metrics.radius6
                        }
                    }
                    focusPolicy: Qt.TabFocus
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.modelData.enabled
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.opened(cell.modelData.module)
                }
            }
        }
    }
}

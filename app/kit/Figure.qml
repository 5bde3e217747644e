// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import Qt5Compat.GraphicalEffects

// One labelled number of an overview: a status sign and label, the large value and a detail line.
// Until `isDone` it shows a dimmed sign, "-" and an empty detail line of full height.
Item {
    id: root

    property string label
    property string value
    property string detail
    property bool warns: false
    property bool valueWarns: false
    property bool isDone: false

    implicitWidth: column.implicitWidth + 44
    implicitHeight: column.implicitHeight + 18

    Column {
        id: column
        x: 22
        y: 18
        width: root.width - 44
        spacing: Metrics.space4

        // As high as its label whatever the sign and even without a label: the overview sizes
        // every cell by a figure that has neither, and a row that shrank there left the real
        // figures' reasons below their cells.
        Row {
            height: Math.max(10, labelText.implicitHeight)
            spacing: Metrics.space6

            Item {
                objectName: "figureSign"
                anchors.verticalCenter: parent.verticalCenter
                width: root.warns ? 10 : 7
                height: root.warns ? 10 : 7
                opacity: root.isDone ? 1 : 0.3

                Rectangle {
                    visible: !root.warns
                    anchors.fill: parent
                    radius: width / 2
                    color: Palette.ok
                }

                Image {
                    id: triangle
                    anchors.fill: parent
                    source: root.warns ? "qrc:/kestrane/symbols/exclamationmark.triangle.fill.svg" : ""
                    sourceSize: Qt.size(20, 20)
                    visible: false
                }

                ColorOverlay {
                    id: tintedTriangle
                    anchors.fill: parent
                    source: triangle
                    color: Palette.warning
                    visible: false
                }

                // Qt's software renderer runs no shader effects (neither the tint nor the glow): there
                // the sign paints its colour itself.
                TintedImage {
                    anchors.fill: parent
                    visible: root.warns && GraphicsInfo.api === GraphicsInfo.Software
                    source: visible ? "qrc:/kestrane/symbols/exclamationmark.triangle.fill.svg" : ""
                    color: Palette.warning
                }

                SoftShadow {
                    visible: root.warns
                    anchors.fill: parent
                    source: tintedTriangle
                    radius: Metrics.blur5
                    color: Palette.warning
                }
            }

            Text {
                id: labelText
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                textFormat: Text.PlainText
                font.pointSize: SystemText.points(Metrics.figureLabel)
                color: Palette.secondaryText
            }
        }

        // The value rolls in from below when it changes, like a number counting up.
        Item {
            width: parent.width
            height: valueText.height
            clip: true

            Text {
                id: valueText
                objectName: "figureValue"
                width: parent.width
                text: root.isDone ? root.value : "-"
                textFormat: Text.PlainText
                font.pixelSize: Metrics.figure
                font.weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.ceil(28 * 0.6)
                maximumLineCount: 1
                elide: Text.ElideRight
                color: root.valueWarns ? Palette.warning : Palette.text

                // Not on first appearance: only a value that changes rolls in.
                property bool shown: false
                Component.onCompleted: shown = true
                onTextChanged: if (shown) rollIn.restart()

                ParallelAnimation {
                    id: rollIn
                    objectName: "figureRollIn"
                    NumberAnimation {
                        target: valueText
                        property: "y"
                        from: valueText.height / 2
                        to: 0
                        duration: 250
                        easing.type: Easing.OutCubic
                    }
                    NumberAnimation {
                        target: valueText
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 250
                    }
                }
            }
        }

        // Always two lines high, so figures side by side keep their values aligned.
        Item {
            width: parent.width
            height: Math.max(detailText.implicitHeight, twoLines.implicitHeight)

            Text {
                id: detailText
                objectName: "figureDetail"
                width: parent.width
                text: root.isDone ? root.detail : " "
                textFormat: Text.PlainText
                font.pixelSize: Metrics.callout
                color: Palette.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight

                // A reason cut after two lines is read whole in its tooltip.
                HoverHandler {
                    id: detailHover
                }
                PlainToolTip {
                    objectName: "figureDetailTip"
                    visible: detailHover.hovered && detailText.truncated
                    maximumWidth: Math.max(detailText.width, 240)
                    text: root.detail
                }
            }

            Text {
                id: twoLines
                visible: false
                text: " \n "
                font: detailText.font
            }
        }
    }
}

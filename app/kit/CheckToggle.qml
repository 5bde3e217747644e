// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

// The app's check box: a small rounded square, violet with a white tick when on, a faint frame
// when off, the focus ring when the keyboard reaches it. The label, when given, follows it.
CheckBox {
    id: control

    padding: 0
    spacing: Metrics.space8
    font.pixelSize: Metrics.body

    indicator: Rectangle {
        objectName: "checkFace"
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: Metrics.radius4
        color: control.checkState !== Qt.Unchecked ? (control.down ? Palette.actionBottom : Palette.violet) : Qt.rgba(1, 1, 1, control.down ? 0.14 : 0.06)
        border.width: 1
        border.color: control.checkState !== Qt.Unchecked ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(1, 1, 1, control.hovered ? 0.42 : 0.3)
        opacity: control.enabled ? 1 : 0.4

        Shape {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            ShapePath {
                strokeColor: "white"
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 4
                startY: 8.5
                PathLine { x: 7; y: 11.5 }
                PathLine { x: 12; y: 5 }
            }
        }
        Rectangle {
            visible: control.checkState === Qt.PartiallyChecked
            anchors.centerIn: parent
            width: 8
            height: 2
            radius: Metrics.radius1
            color: "white"
        }
        FocusRing {
            control: control
            cornerRadius: Metrics.radius4
        }
    }

    contentItem: Text {
        leftPadding: control.text !== "" ? control.indicator.width + control.spacing : control.indicator.width
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Palette.text
        opacity: control.enabled ? 1 : 0.4
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}

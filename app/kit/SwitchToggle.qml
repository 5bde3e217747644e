// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The app's switch: a violet track with the white knob on the trailing side when on, a grey track
// with the knob on the leading side when off, the focus ring when the keyboard reaches it. The
// toolkit's own switch takes its track from palette roles that read the other way round in the
// app's palette, so every switch of the app is this one.
Switch {
    id: control

    padding: 0
    spacing: Metrics.space8
    font.pixelSize: Metrics.body

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 34
        implicitHeight: 20
        x: control.text !== "" ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? (control.down ? Palette.actionBottom : Palette.violet)
                               : Qt.rgba(1, 1, 1, control.down ? 0.22 : (control.hovered ? 0.18 : 0.14))
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, control.checked ? 0.22 : 0.12)
        opacity: control.enabled ? 1 : 0.4

        Rectangle {
            objectName: "switchKnob"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
        }
        FocusRing {
            control: control
            cornerRadius: height / 2
        }
    }

    // A title, when given, stands on the leading side.
    contentItem: Text {
        rightPadding: control.text !== "" ? control.indicator.width + control.spacing : control.indicator.width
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

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A button in the translucent secondary pill: module header actions and secondary buttons.
Button {
    id: control

    font.pixelSize: Metrics.callout
    font.weight: Font.Medium
    leftPadding: Metrics.space12
    rightPadding: Metrics.space12
    topPadding: Metrics.space5
    bottomPadding: Metrics.space5
    opacity: enabled ? 1 : 0.4

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Palette.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        objectName: "quietActionBackground"
        radius: height / 2
        color: Qt.rgba(1, 1, 1, control.down ? 0.14 : 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)

        FocusRing {
            control: control
            cornerRadius: height / 2
        }
    }
}

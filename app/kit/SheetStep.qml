// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// One numbered step of a sheet: the number in a small circle, the text beside it.
RowLayout {
    id: root

    property int number
    property string text

    spacing: Metrics.space10

    Rectangle {
        Layout.alignment: Qt.AlignTop
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        radius: Metrics.radius11
        color: Qt.rgba(Palette.softViolet.r, Palette.softViolet.g, Palette.softViolet.b, 0.35)

        Text {
            anchors.centerIn: parent
            text: root.number.toString()
            color: Palette.text
            font.pixelSize: Metrics.callout
            font.bold: true
        }
    }

    Text {
        Layout.fillWidth: true
        Layout.topMargin: Metrics.space3
        text: root.text
        textFormat: Text.PlainText
        color: Palette.text
        font.pixelSize: Metrics.body
        wrapMode: Text.Wrap
    }
}

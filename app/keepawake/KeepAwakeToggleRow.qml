// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A setting with its title on the leading side and a switch on the trailing side.
RowLayout {
    id: root

    property string title
    property alias checked: toggle.checked
    signal toggled(bool value)

    Layout.fillWidth: true

    Text {
        text: root.title
        textFormat: Text.PlainText
        color: Palette.text
        font.pixelSize: Metrics.body
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    SwitchToggle {
        id: toggle
        objectName: root.objectName + "Switch"
        Accessible.name: root.title
        onToggled: root.toggled(checked)
    }
}

// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A setting's switch: its title on the leading side, the switch on the trailing side. `checked`
// shows the value; a click reports the wanted one through `toggled` and shows the value again,
// so the switch never shows what the setting did not take.
RowLayout {
    id: row

    property string title
    property bool checked
    property bool switchEnabled: true
    signal toggled(bool value)

    Layout.fillWidth: true
    spacing: 12

    Text {
        Layout.fillWidth: true
        text: row.title
        textFormat: Text.PlainText
        color: Kit.Palette.text
        opacity: row.switchEnabled ? 1 : 0.45
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Kit.SwitchToggle {
        id: toggle
        objectName: row.objectName + "Switch"
        Accessible.name: row.title
        enabled: row.switchEnabled
        checked: row.checked
        onToggled: {
            const wanted = checked;
            checked = Qt.binding(() => row.checked);
            row.toggled(wanted);
        }
    }
}

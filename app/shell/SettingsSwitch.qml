// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A setting's switch: its title on the leading side, the switch on the trailing side. `checked`
// shows the value; a click reports the wanted one through `toggled` and shows the value again,
// so the switch never shows what the setting did not take. Children (a picker of the setting's
// threshold) stand before the switch, so every switch of a tab keeps the trailing column.
// Placed by anchors, not a row layout: a row laid out while the window was still narrow kept its
// wrapped title's height and left the title above the switch.
Item {
    id: row

    property string title
    property bool checked
    property bool switchEnabled: true
    property string switchName: row.objectName + "Switch"
    default property alias accessories: accessory.data
    signal toggled(bool value)

    Layout.fillWidth: true
    implicitWidth: titleText.implicitWidth + trailing.implicitWidth + 12
    implicitHeight: Math.max(titleText.implicitHeight, trailing.implicitHeight)

    Text {
        id: titleText
        objectName: row.objectName + "Title"
        anchors.left: parent.left
        anchors.right: trailing.left
        anchors.rightMargin: Kit.Metrics.space12
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        color: Kit.Palette.text
        opacity: row.switchEnabled ? 1 : 0.45
        font.pixelSize: Kit.Metrics.body
        wrapMode: Text.Wrap
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Kit.Metrics.space12

        Row {
            id: accessory
            visible: accessory.children.length > 0
            anchors.verticalCenter: parent.verticalCenter
        }
        Kit.SwitchToggle {
            id: toggle
            objectName: row.switchName
            anchors.verticalCenter: parent.verticalCenter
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
}

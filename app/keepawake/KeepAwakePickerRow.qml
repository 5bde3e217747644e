// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A setting picked from a short list: the title, then a menu of the values at its natural size.
// A current value that none of the values carries leaves the picker without a selection.
RowLayout {
    id: root

    property string title
    property var values: []
    property var labelOf: value => String(value)
    property real current
    signal picked(var value)

    Layout.fillWidth: true

    Text {
        text: root.title
        textFormat: Text.PlainText
        color: Palette.text
        font.pixelSize: Metrics.body
        Layout.fillWidth: true
    }
    FittedComboBox {
        objectName: root.objectName + "Picker"
        Accessible.name: root.title
        model: root.values.map(value => root.labelOf(value))
        currentIndex: root.values.indexOf(root.current)
        onActivated: index => root.picked(root.values[index])
    }
}

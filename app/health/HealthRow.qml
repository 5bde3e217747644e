// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// One reading of the health page: its title, and its value at the trailing edge, in the warning
// colour when it needs attention (told by colour only).
Item {
    id: row

    property string title
    property string value
    property bool attention: false

    objectName: "healthRow"
    implicitHeight: Math.max(titleText.implicitHeight, valueText.implicitHeight) + 12

    RowLayout {
        anchors.fill: parent
        spacing: Metrics.space12

        Text {
            id: titleText

            objectName: "healthRowTitle"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Palette.text
            font.pixelSize: Metrics.body
        }
        Text {
            id: valueText

            objectName: "healthRowValue"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: row.value
            textFormat: Text.PlainText
            color: row.attention ? Palette.warning : Palette.secondaryText
            font.pixelSize: Metrics.body
        }
    }
}

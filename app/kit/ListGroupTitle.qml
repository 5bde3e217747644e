// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The section heading of a grouped list: a hairline rule, then the title, in upper case unless it
// carries figures whose units have a case of their own ("kB").
Item {
    id: root

    // Already localised by the caller.
    property string title
    property bool upperCase: true

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + column.y + 2

    Accessible.role: Accessible.Heading
    Accessible.name: title

    Column {
        id: column
        y: 22
        width: root.width
        spacing: Metrics.space10

        Rectangle {
            width: parent.width
            height: 1
            color: Qt.alpha(Palette.text, 0.12)
        }

        Text {
            objectName: "listGroupTitleText"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pointSize: SystemText.points(Metrics.groupTitle)
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
            font.capitalization: root.upperCase ? Font.AllUppercase : Font.MixedCase
            color: Qt.alpha(Palette.text, 0.72)
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A large symbol over a centred line of text, for a list with nothing in it.
Item {
    id: root

    property string symbol
    property string text

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitContentWidth, root.width - 40)
        // Measured apart from the label: a wrapping label's implicit width follows its own width,
        // which follows this one.
        readonly property real implicitContentWidth: Math.max(44, Math.ceil(metrics.advanceWidth))
        spacing: Metrics.space12

        TintedSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.symbol
            size: 44
            color: Qt.rgba(1, 1, 1, 0.3)
        }

        TextMetrics {
            id: metrics
            font: label.font
            text: root.text
        }

        Text {
            id: label
            objectName: "emptyStateText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            text: root.text
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: Metrics.body
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}

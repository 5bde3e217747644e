import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// A widget's or a section's title with its symbol, small and secondary.
RowLayout {
    id: header

    property var model: ({})

    spacing: 5
    WidgetSymbol {
        name: header.model.symbol || ""
        size: 12
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: header.model.title || ""
        color: WidgetColors.secondary
        font.pixelSize: 12
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}

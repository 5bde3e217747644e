import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The free space of the startup volume, with the used share and the total.
ColumnLayout {
    id: part

    property var model: ({})

    spacing: 6
    WidgetHeader {
        Layout.fillWidth: true
        model: part.model.header || ({})
    }
    Item { Layout.fillHeight: true }
    Text {
        objectName: "freeSpace"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: part.model.free || ""
        color: WidgetColors.text
        font.pixelSize: part.model.readable ? 28 : 15
        font.weight: Font.DemiBold
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 16
    }
    UsageBar {
        visible: part.model.hasBar === true
        Layout.fillWidth: true
        fraction: part.model.fraction || 0
        tint: part.model.low ? WidgetColors.attention : WidgetColors.accent
    }
    Text {
        visible: part.model.hasBar === true
        textFormat: Text.PlainText
        text: part.model.total || ""
        color: WidgetColors.secondary
        font.pixelSize: 11
    }
}

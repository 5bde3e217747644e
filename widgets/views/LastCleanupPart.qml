import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// When the last clean-up was and what it freed.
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
        objectName: "lastCleanup"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: part.model.headline || ""
        color: WidgetColors.text
        font.pixelSize: 15
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
        maximumLineCount: 2
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: part.model.detail || ""
        color: WidgetColors.secondary
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }
}

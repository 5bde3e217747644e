import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// A title and its value, beside each other or, stacked, the title above the value.
RowLayout {
    id: row

    property var model: ({})

    spacing: 8
    WidgetSymbol {
        Layout.preferredWidth: 16
        Layout.alignment: Qt.AlignVCenter
        name: row.model.symbol || ""
        color: row.model.attention ? WidgetColors.attention : WidgetColors.secondary
    }
    ColumnLayout {
        visible: row.model.stacked === true
        Layout.fillWidth: true
        spacing: 0
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: row.model.title || ""
            color: WidgetColors.secondary
            font.pixelSize: 11
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            elide: Text.ElideRight
        }
        Text {
            objectName: "rowValue"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: row.model.value || ""
            color: row.model.valueAttention ? WidgetColors.attention : WidgetColors.text
            font.pixelSize: 14
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
        }
    }
    Text {
        visible: row.model.stacked !== true
        textFormat: Text.PlainText
        text: row.model.title || ""
        color: WidgetColors.secondary
        font.pixelSize: 14
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.minimumWidth: 20
    }
    Text {
        visible: row.model.stacked !== true
        Layout.leftMargin: 4
        horizontalAlignment: Text.AlignRight
        textFormat: Text.PlainText
        text: row.model.value || ""
        color: row.model.valueAttention ? WidgetColors.attention : WidgetColors.text
        font.pixelSize: 14
    }
}

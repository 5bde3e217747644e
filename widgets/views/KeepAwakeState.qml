import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// Whether the Mac is kept awake: "Aus", the countdown with its end, or the session's condition.
ColumnLayout {
    id: state

    property var model: ({})
    property bool large: true
    property bool trailing: false
    // The running countdown, which ticks apart from the rest of the model.
    property string countdown

    spacing: 2
    Text {
        objectName: "keepAwakeState"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: state.model.countdown ? state.countdown : (state.model.text || "")
        color: state.model.countdown ? WidgetColors.accent : WidgetColors.text
        font.pixelSize: state.model.figure ? (state.large ? 28 : 17) : (state.large ? 15 : 14)
        font.weight: state.model.figure ? Font.DemiBold : Font.Normal
        horizontalAlignment: state.trailing ? Text.AlignRight : Text.AlignLeft
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
    }
    Text {
        visible: text !== ""
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: state.model.detail || ""
        color: WidgetColors.secondary
        font.pixelSize: 12
        horizontalAlignment: state.trailing ? Text.AlignRight : Text.AlignLeft
        wrapMode: Text.WordWrap
        maximumLineCount: 2
    }
}

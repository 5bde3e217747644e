// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A text-only link in the accent colour that underlines under the pointer. The font comes from
// the caller (set `font`); `trailingSymbol` adds a symbol after the text, e.g. "chevron.forward".
Button {
    id: control

    property string trailingSymbol: ""
    property int symbolSize: 10
    readonly property color tint: enabled ? Palette.softViolet : Palette.secondaryText
    readonly property bool underlined: hovered && enabled

    hoverEnabled: true
    font.underline: underlined
    padding: 0
    opacity: down ? 0.6 : 1

    contentItem: Row {
        spacing: Metrics.space3

        Text {
            objectName: "accentLinkText"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.tint
        }

        TintedSymbol {
            visible: control.trailingSymbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: control.trailingSymbol
            size: control.symbolSize
            color: control.tint
        }
    }

    background: Item {
        FocusRing {
            control: control
            cornerRadius: Metrics.radius4
        }
    }
}

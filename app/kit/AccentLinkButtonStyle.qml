// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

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
        spacing: 3

        Text {
            objectName: "accentLinkText"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.tint
        }

        Item {
            visible: control.trailingSymbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: control.symbolSize
            height: control.symbolSize

            Image {
                id: symbol
                anchors.fill: parent
                source: control.trailingSymbol === "" || GraphicsInfo.api === GraphicsInfo.Software ? ""
                        : "qrc:/kestrane/symbols/" + control.trailingSymbol + ".svg"
                sourceSize: Qt.size(2 * control.symbolSize, 2 * control.symbolSize)
                visible: false
            }

            ColorOverlay {
                anchors.fill: symbol
                source: symbol
                color: control.tint
                visible: GraphicsInfo.api !== GraphicsInfo.Software
            }

            // Qt's software renderer runs no shader effects: there the symbol paints its colour itself.
            TintedImage {
                anchors.fill: parent
                visible: GraphicsInfo.api === GraphicsInfo.Software
                source: visible && control.trailingSymbol !== "" ? "qrc:/kestrane/symbols/" + control.trailingSymbol + ".svg" : ""
                color: control.tint
            }
        }
    }

    background: Item {
        FocusRing {
            control: control
            cornerRadius: 4
        }
    }
}

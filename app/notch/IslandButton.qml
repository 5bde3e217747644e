// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import Kestrane.Notch

// The island's button: a small semibold label on a quiet white capsule, or on the action gradient when
// `prominent`; pressed, it shrinks to 94 %.
Button {
    id: control

    property bool prominent: false
    property bool reduced: false
    // A symbol instead of the text.
    property string symbol: ""

    font.pixelSize: Metrics.callout
    font.weight: Font.DemiBold
    leftPadding: Metrics.space11
    rightPadding: Metrics.space11
    topPadding: Metrics.space5
    bottomPadding: Metrics.space5
    scale: down ? 0.94 : 1
    // Named for assistive tools by its label; a button showing only a symbol names itself.
    Accessible.name: text

    Behavior on scale {
        NumberAnimation {
            duration: IslandSprings.duration(0.2, 0.5, control.reduced)
            easing: IslandSprings.easing(0.2, 0.5, control.reduced)
        }
    }

    contentItem: Item {
        implicitWidth: control.symbol === "" ? label.implicitWidth : 13
        implicitHeight: label.implicitHeight

        Text {
            id: label
            anchors.centerIn: parent
            visible: control.symbol === ""
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Palette.text
            maximumLineCount: 1
        }
        TintedSymbol {
            anchors.centerIn: parent
            visible: control.symbol !== ""
            name: control.symbol
            size: 13
            color: Palette.text
        }
    }

    background: Rectangle {
        implicitHeight: 22
        radius: height / 2
        color: Qt.rgba(1, 1, 1, control.down ? 0.26 : 0.14)

        // The prominent fill lies over the quiet one and keeps its gradient while pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: control.prominent
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: Palette.actionTop
                }
                GradientStop {
                    position: 1
                    color: Palette.actionBottom
                }
            }
        }
    }
}

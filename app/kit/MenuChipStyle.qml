// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A capsule-shaped choice chip of the menu-bar panel; the chosen one (`isSelected`) is filled with
// the brand gradient and glows. The chip is as wide as its text; `trailingSymbol` adds a
// small symbol after the text (the chips that open a menu).
Button {
    id: control

    property bool isSelected: false
    property string trailingSymbol: ""

    font.pixelSize: Metrics.callout
    font.weight: Font.DemiBold
    leftPadding: Metrics.space8
    rightPadding: Metrics.space8
    topPadding: Metrics.space7
    bottomPadding: Metrics.space7
    // Disabled wins over pressed: a disabled chip never reacts.
    opacity: !enabled ? 0.4 : (down ? 0.85 : 1)

    // The chip's size comes from its text as written, never from the width the label was given:
    // the label is fitted into the chip, so a size read back from it starts at nothing and stays
    // there (an empty pill, or a sliver for a chip made while hidden).
    contentItem: Item {
        implicitWidth: Math.ceil(naturalText.advanceWidth) + 1 + (symbol.visible ? symbol.width + chipRow.spacing : 0)
        implicitHeight: chipRow.implicitHeight

        TextMetrics {
            id: naturalText
            font: control.font
            text: control.text
        }

        Row {
            id: chipRow
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: Metrics.space4

            Text {
                id: label
                objectName: "menuChipText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, control.availableWidth - (symbol.visible ? symbol.width + 4 : 0))
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                // One line; shrinks to 80 % before it is cut.
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.round(control.font.pixelSize * 0.8 * 10) / 10
                elide: Text.ElideRight
                color: control.isSelected ? "white" : Palette.text
            }
            TintedSymbol {
                id: symbol
                anchors.verticalCenter: parent.verticalCenter
                visible: control.trailingSymbol !== ""
                name: control.trailingSymbol
                size: 9
                color: label.color
            }
        }
    }

    background: Item {
        implicitHeight: 26

        SoftShadow {
            objectName: "menuChipGlow"
            anchors.fill: capsule
            source: capsule
            visible: control.isSelected
            horizontalOffset: 0
            verticalOffset: 2
            radius: Metrics.blur8
            color: Qt.alpha(Palette.violet, 0.5)
            cached: true
        }
        Rectangle {
            id: capsule
            objectName: "menuChipCapsule"
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(1, 1, 1, control.down ? 0.16 : 0.08)
            gradient: control.isSelected ? actionGradient : null
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, control.isSelected ? 0.22 : 0.1)

            Gradient {
                id: actionGradient
                GradientStop { position: 0; color: Palette.actionTop }
                GradientStop { position: 1; color: Palette.actionBottom }
            }
        }
        FocusRing {
            control: control
            cornerRadius: height / 2
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A button in the filled, glowing violet pill of a screen's main action; `compact` for tight rows.
// While `busy` (its action runs) a small spinner turns before the title.
Button {
    id: control

    property bool compact: false
    property bool busy: false

    font.pixelSize: compact ? Metrics.callout : Metrics.lead
    font.weight: Font.DemiBold
    leftPadding: compact ? Metrics.space14 : Metrics.space26
    rightPadding: compact ? Metrics.space14 : Metrics.space26
    topPadding: compact ? Metrics.space5 : Metrics.space11
    bottomPadding: compact ? Metrics.space5 : Metrics.space11
    // A busy button is disabled but not dimmed as far: its spinner says that it works.
    opacity: busy ? 0.75 : !enabled ? 0.4 : (down ? 0.8 : 1)

    contentItem: Item {
        implicitWidth: label.implicitWidth + (control.busy ? spinner.width + 8 : 0)
        implicitHeight: label.implicitHeight

        Row {
            anchors.centerIn: parent
            spacing: Metrics.space8

            Spinner {
                id: spinner
                objectName: "busySpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.busy
                running: control.busy
                size: control.font.pixelSize
                tint: "white"
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, control.availableWidth - (control.busy ? spinner.width + 8 : 0))
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: "white"
                elide: Text.ElideRight
            }
        }
    }

    background: Item {
        SoftShadow {
            objectName: "primaryActionGlow"
            anchors.fill: pill
            source: pill
            horizontalOffset: 0
            verticalOffset: control.compact ? 3 : 8
            radius: control.compact ? Metrics.blur8 : Metrics.blur15
            color: Qt.alpha(Palette.violet, control.enabled ? 0.55 : 0)
            // Blurred once, not again on every frame the window draws.
            cached: true
        }

        Rectangle {
            id: pill
            anchors.fill: parent
            radius: height / 2
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.18)
            gradient: Gradient {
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

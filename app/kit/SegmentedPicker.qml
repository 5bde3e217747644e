// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A few mutually exclusive choices in one frame; the current one is filled. It only reports a
// pick: the owner decides what the current choice is.
// By default a pill whose segments are as wide as their titles, the current one violet. `evenly`
// makes it a rounded bar whose segments share the width its owner gives it, the current one tinted
// in `accent` and set in bold.
Rectangle {
    id: root

    // One entry per segment: {"name": objectName, "title": shown text}.
    property var segments: []
    property int current: 0
    property bool evenly: false
    // The current segment's tint in the even look.
    property color accent: Theme.accent

    signal picked(int index)

    implicitWidth: evenly ? 0 : row.implicitWidth + 4
    implicitHeight: evenly ? 0 : row.implicitHeight + 4
    radius: evenly ? Metrics.radius7 : height / 2
    color: evenly ? Qt.alpha(Palette.text, 0.06) : Qt.rgba(1, 1, 1, 0.06)
    border.width: 1
    border.color: evenly ? Palette.hairline : Qt.rgba(1, 1, 1, 0.1)

    Row {
        id: row
        anchors.centerIn: root.evenly ? undefined : parent
        anchors.fill: root.evenly ? parent : undefined
        anchors.margins: Metrics.space2
        spacing: 0

        Repeater {
            model: root.segments

            AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool isCurrent: segment.index === root.current
                readonly property real cornerRadius: root.evenly ? Metrics.radius5 : height / 2

                objectName: modelData.name
                text: modelData.title
                width: root.evenly ? row.width / root.segments.length : implicitWidth
                height: root.evenly ? row.height : implicitHeight
                checkable: true
                checked: segment.isCurrent
                Accessible.role: Accessible.RadioButton
                leftPadding: root.evenly ? 0 : Metrics.space12
                rightPadding: root.evenly ? 0 : Metrics.space12
                topPadding: root.evenly ? 0 : Metrics.space4
                bottomPadding: root.evenly ? 0 : Metrics.space4
                font.pixelSize: Metrics.callout
                font.weight: !root.evenly ? Font.Medium : segment.isCurrent ? Font.DemiBold : Font.Normal
                onClicked: {
                    segment.checked = Qt.binding(() => segment.isCurrent);
                    root.picked(segment.index);
                }

                contentItem: Text {
                    text: segment.text
                    textFormat: Text.PlainText
                    font: segment.font
                    color: root.evenly ? Palette.text : segment.isCurrent ? "white" : Palette.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: root.evenly ? Text.ElideRight : Text.ElideNone
                }
                background: Rectangle {
                    radius: segment.cornerRadius
                    color: segment.isCurrent ? (root.evenly ? Qt.alpha(root.accent, 0.28) : Palette.violet)
                                             : segment.hovered && !root.evenly ? Qt.rgba(1, 1, 1, 0.06) : "transparent"

                    FocusRing {
                        control: segment
                        cornerRadius: segment.cornerRadius
                    }
                }
            }
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A few mutually exclusive choices in one pill; the current one is filled. It only reports a
// pick: the owner decides what the current choice is.
Rectangle {
    id: root

    // One entry per segment: {"name": objectName, "title": shown text}.
    property var segments: []
    property int current: 0

    signal picked(int index)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: row.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.06)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0

        Repeater {
            model: root.segments

            AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool isCurrent: segment.index === root.current

                objectName: modelData.name
                text: modelData.title
                checkable: true
                checked: segment.isCurrent
                Accessible.role: Accessible.RadioButton
                leftPadding: Metrics.space12
                rightPadding: Metrics.space12
                topPadding: Metrics.space4
                bottomPadding: Metrics.space4
                font.pixelSize: Metrics.callout
                font.weight: Font.Medium
                onClicked: {
                    segment.checked = Qt.binding(() => segment.isCurrent);
                    root.picked(segment.index);
                }

                contentItem: Text {
                    text: segment.text
                    textFormat: Text.PlainText
                    font: segment.font
                    color: segment.isCurrent ? "white" : Palette.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: segment.isCurrent ? Palette.violet : segment.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"

                    FocusRing {
                        control: segment
                        cornerRadius: height / 2
                    }
                }
            }
        }
    }
}

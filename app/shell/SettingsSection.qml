// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Layouts

// One section of a settings form: a header (text, or a row the caller builds) above a rounded
// group that holds the section's rows, and an optional footer under it.
ColumnLayout {
    id: section

    property string title
    property string footer
    // Replaces the header text with the caller's row.
    property alias header: headerSlot.data
    default property alias rows: group.data

    Layout.fillWidth: true
    spacing: Kit.Metrics.space6

    Item {
        Layout.fillWidth: true
        Layout.leftMargin: Kit.Metrics.space4
        Layout.rightMargin: Kit.Metrics.space4
        implicitHeight: Math.max(headerText.implicitHeight, headerSlot.childrenRect.height)
        visible: section.title !== "" || headerSlot.children.length > 0

        Text {
            id: headerText
            width: parent.width
            visible: headerSlot.children.length === 0
            text: section.title
            textFormat: Text.PlainText
            color: Kit.Palette.secondaryText
            font.pixelSize: Kit.Metrics.callout
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Item {
            id: headerSlot
            width: parent.width
            height: childrenRect.height
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: group.implicitHeight + 24
        radius: Kit.Metrics.radius10
        color: Qt.rgba(1, 1, 1, 0.05)
        border.width: 1
        border.color: Kit.Palette.glassBorder

        ColumnLayout {
            id: group
            x: 14
            y: 12
            width: parent.width - 28
            spacing: Kit.Metrics.space12
        }
    }

    Text {
        Layout.fillWidth: true
        Layout.leftMargin: Kit.Metrics.space4
        visible: section.footer !== ""
        text: section.footer
        textFormat: Text.PlainText
        color: Kit.Palette.secondaryText
        font.pixelSize: Kit.Metrics.callout
        wrapMode: Text.Wrap
    }
}

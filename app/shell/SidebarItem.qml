import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// One area row: icon, title and, for a count of at least 1, a badge. The whole row takes clicks.
AbstractButton {
    id: row

    property string area
    property string title
    property url symbolSource
    property bool selected: false
    property int badge: 0

    // The arrow keys ask to move the selection by one row.
    signal stepped(int by)

    objectName: "sidebarItem-" + area
    leftPadding: Kit.Metrics.space10
    rightPadding: Kit.Metrics.space10
    topPadding: Kit.Metrics.space6
    bottomPadding: Kit.Metrics.space6
    hoverEnabled: false
    // The sidebar is one stop of the Tab chain, at the selected row; the arrows move within it,
    // Space and Return choose the row that has the focus.
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: selected || activeFocus
    Keys.onUpPressed: row.stepped(-1)
    Keys.onDownPressed: row.stepped(1)
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    Accessible.name: title
    Accessible.selectable: true
    Accessible.selected: selected

    readonly property color foreground: selected ? "white" : Qt.rgba(Kit.Palette.text.r, Kit.Palette.text.g, Kit.Palette.text.b, 0.86)

    background: Rectangle {
        color: "transparent"

        Kit.FocusRing {
            control: row
            anchors.margins: -Kit.Metrics.space1
            cornerRadius: Kit.Metrics.radius9
        }

        Rectangle {
            anchors.fill: parent
            visible: row.selected
            radius: Kit.Metrics.radius9
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(Kit.Palette.violet.r, Kit.Palette.violet.g, Kit.Palette.violet.b, 0.7) }
                GradientStop { position: 1; color: Qt.rgba(Kit.Palette.violet.r, Kit.Palette.violet.g, Kit.Palette.violet.b, 0.32) }
            }
        }
    }

    contentItem: RowLayout {
        spacing: Kit.Metrics.space10

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 15
            opacity: 0.9

            AreaSymbol {
                anchors.centerIn: parent
                source: row.symbolSource
                size: 15
                color: row.foreground
            }
        }

        Text {
            textFormat: Text.PlainText
            text: row.title
            color: row.foreground
            font.pixelSize: Kit.Metrics.body
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Rectangle {
            objectName: "badge"
            visible: row.badge >= 1
            Layout.preferredWidth: badgeText.implicitWidth + 12
            Layout.preferredHeight: badgeText.implicitHeight + 2
            radius: height / 2
            color: Kit.Palette.warning

            Text {
                id: badgeText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: row.badge.toString()
                color: Qt.rgba(26 / 255, 16 / 255, 0, 1)
                font.pixelSize: Kit.Metrics.caption
                font.weight: Font.DemiBold
            }
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts

// The row that reports a prompt's refusal; it takes no space while there is none.
Item {
    id: row

    // A ConfirmationPrompt.
    required property ConfirmationPrompt prompt
    // The theme in effect; a subtree that sets another one passes it down here.
    property Theme theme: Theme

    visible: row.prompt.hasNotice
    implicitWidth: 480
    implicitHeight: visible ? box.implicitHeight + 16 : 0

    Rectangle {
        id: box

        x: 22
        width: row.width - 44
        implicitHeight: line.implicitHeight + 24
        height: implicitHeight
        radius: Metrics.radius8
        color: Qt.rgba(1, 1, 1, 0.06)

        RowLayout {
            id: line

            anchors.fill: parent
            anchors.margins: Metrics.space12
            spacing: Metrics.space10

            TintedSymbol {
                name: "exclamationmark.triangle.fill"
                color: row.theme.attention
            }
            Text {
                objectName: "noticeText"
                Layout.fillWidth: true
                text: row.prompt.notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Metrics.callout
                color: Palette.text
            }
            BannerCross {
                objectName: "noticeClose"
                onClicked: row.prompt.clearNotice()
            }
        }
    }
}

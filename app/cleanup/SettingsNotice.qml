// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick

// Shown in place of a screen's content when the settings leave it nothing to do.
Item {
    id: notice

    property string text

    Column {
        anchors.centerIn: parent
        width: Math.min(420, notice.width - 40)
        spacing: 12

        TintedSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "slider.horizontal.3"
            size: 40
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        Text {
            objectName: "settingsNoticeText"
            width: parent.width
            text: notice.text
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick

// Shown in place of a screen's content when the settings leave it nothing to do: the settings
// symbol, the hint and a link that opens the settings window. The kit lies below the shell, so
// the link calls what the screen hands in (`openSettings`); without it the link stays disabled.
Item {
    id: notice

    property string text
    // Called without arguments when the link is clicked.
    property var openSettings: null

    implicitWidth: stack.implicitWidth + 40
    implicitHeight: stack.implicitHeight + 40

    Column {
        id: stack
        anchors.centerIn: parent
        width: Math.min(420, notice.width - 40)
        spacing: Metrics.space12

        TintedSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "slider.horizontal.3"
            size: 36
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        Text {
            objectName: "settingsNoticeText"
            width: parent.width
            text: notice.text
            textFormat: Text.PlainText
            color: Palette.secondaryText
            font.pixelSize: Metrics.body
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AccentLinkButtonStyle {
            objectName: "settingsNoticeLink"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Einstellungen öffnen ...")
            font.pixelSize: Metrics.body
            enabled: typeof notice.openSettings === "function"
            onClicked: notice.openSettings()
        }
    }
}

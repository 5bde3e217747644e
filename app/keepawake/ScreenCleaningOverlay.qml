import Kestrane.KeepAwake
import Kestrane.Kit
import QtQuick

// What each cover shows: the title and greeting first, then the countdown, an encouragement and
// the way out.
Rectangle {
    id: root
    objectName: "screenCleaningOverlay"

    required property ScreenCleaningSession session

    color: "black"

    function clock(seconds) {
        return String(Math.floor(seconds / 60)).padStart(2, "0") + ":" + String(seconds % 60).padStart(2, "0");
    }

    Column {
        objectName: "screenCleaningIntro"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 720)
        spacing: Metrics.space12
        opacity: root.session.phase === "intro" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 400; easing.type: Easing.InOutQuad }
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Bildschirm-Putzmodus")
            color: "white"
            font.pixelSize: Metrics.display
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Dein Bildschirm ist bereit. Wisch ihn sauber und lass ihn glänzen.")
            color: "white"
            font.pixelSize: Metrics.title
        }
    }

    Column {
        objectName: "screenCleaningCountdown"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 720)
        spacing: Metrics.space28
        opacity: root.session.phase === "counting" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 400; easing.type: Easing.InOutQuad }
        }

        Text {
            objectName: "screenCleaningRemaining"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: root.clock(root.session.remaining)
            color: "white"
            font.pixelSize: Metrics.countdown
            font.weight: Font.Light
            Accessible.name: qsTr("Verbleibende Zeit")
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 560)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.session.message
            color: "white"
            font.pixelSize: Metrics.title2
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.StyledText
            text: qsTr("Zum Beenden <b><font color=\"#ffffff\">Super + Esc</font></b> drücken")
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: Metrics.title3
        }
    }
}

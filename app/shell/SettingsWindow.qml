import QtQuick
import QtQuick.Controls
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// The settings window behind "Einstellungen …". Its screens come with the settings themselves;
// until then it shows what it is, like an area whose screen is not built yet.
ApplicationWindow {
    id: window
    objectName: "settings"

    required property AppModel appModel
    property AppUpdater updater: null

    width: 640
    height: 480
    minimumWidth: 480
    minimumHeight: 360
    title: qsTr("Einstellungen")
    color: Kit.Palette.window

    // Closes like any other settings window: Escape, and the desktop's close keys (Ctrl+W).
    Shortcut {
        objectName: "closeSettings"
        sequences: [StandardKey.Cancel, StandardKey.Close]
        onActivated: window.close()
    }

    Item {
        anchors.fill: parent
        Kit.WindowVisibility.tracks: true

        Kit.AuroraBackground {
            anchors.fill: parent
        }

        Column {
            anchors.centerIn: parent
            spacing: 14

            AreaSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/kestrane/symbols/slider.horizontal.3.svg"
                size: 44
                color: Kit.Palette.softViolet
            }
            Text {
                objectName: "settingsTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Einstellungen")
                color: Kit.Palette.text
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// The settings window behind "Einstellungen …": the settings view at its fixed size.
ApplicationWindow {
    id: window
    objectName: "settings"

    required property AppModel appModel
    property AppUpdater updater: null
    property AppCommands commands: null
    property bool screensHaveNotch: false
    property bool sessionPlacesIsland: true
    readonly property alias view: settingsView

    width: 640
    height: 500
    // A small screen at a large scale factor may leave less room: the tabs scroll then.
    minimumWidth: 480
    minimumHeight: 360
    maximumWidth: 640
    maximumHeight: 500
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

        SettingsView {
            id: settingsView
            objectName: "settingsView"
            anchors.fill: parent
            appModel: window.appModel
            updater: window.updater
            commands: window.commands
            screensHaveNotch: window.screensHaveNotch
            sessionPlacesIsland: window.sessionPlacesIsland
        }
    }
}

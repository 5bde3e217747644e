import QtQuick
import QtQuick.Controls
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// The column beside the sidebar: a progress indicator until the launch has built the workspace, the
// failure text when building it failed, and otherwise the screen of the selected area. Every new
// workspace builds the screens afresh, so no screen keeps a half-finished state across it.
Item {
    id: detail
    objectName: "areaDetail"

    required property AppModel appModel
    property string module: "vezodEdav"
    // The app's commands; the settings notices open the settings window through them.
    property AppCommands commands: null
    readonly property var openSettings: detail.commands !== null ? () => detail.commands.openSettings() : null

    readonly property bool hasWorkspace: appModel.workspace !== null

    Kit.Spinner {
        objectName: "workspaceProgress"
        anchors.centerIn: parent
        visible: !detail.hasWorkspace && !detail.appModel.hasFailure
        running: visible
    }

    Column {
        objectName: "failureState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 440)
        spacing: Kit.Metrics.space12
        visible: !detail.hasWorkspace && detail.appModel.hasFailure

        AreaSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            source: SidebarAreas.symbolIcon("exclamationmark.triangle")
            size: 40
            color: Kit.Palette.secondaryText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: detail.appModel.failure
            textFormat: Text.PlainText
            color: Kit.Palette.secondaryText
            font.pixelSize: Kit.Metrics.lead
        }
    }

    Repeater {
        model: detail.hasWorkspace ? [detail.appModel.generation] : []

        Column {
            width: detail.width
            height: detail.height

            Item {
                width: 1
                height: 10
            }

            // Each screen is a file of its own, loaded when its area is shown: naming every
            // screen's view here would load all of them, with the modules and plugins they import
            // (charts, dialogs, …), before the first frame.
            Loader {
                id: screen
                objectName: "areaScreen"
                width: parent.width
                height: parent.height - 10
                property string area: detail.module
                readonly property string file: detail.screenFile(area)
                onFileChanged: setSource(file, {"detail": detail})
                Component.onCompleted: setSource(file, {"detail": detail})
            }
        }
    }

    // The file of an area's screen, beside this one; the placeholder for an area this build does
    // not offer yet.
    function screenFile(area) {
        const screens = {
            "systemJunk": "JunkScreen.qml",
            "privacy": "PrivacyScreen.qml",
            "vezodEdav": "VezodEdavScreen.qml",
            "uninstaller": "UninstallerScreen.qml",
            "zidivIred": "ZidivIredScreen.qml",
            "storage": "StorageScreen.qml",
            "largeFiles": "LargeFilesScreen.qml",
            "duplicates": "DuplicatesScreen.qml",
            "cloudOffload": "CloudOffloadScreen.qml",
            "extensions": "ExtensionsScreen.qml",
            "history": "HistoryScreen.qml",
            "health": "HealthScreen.qml",
            "tools": "ToolsScreen.qml",
            "updates": "UpdatesScreen.qml",
            "protection": "ProtectionScreen.qml",
            "performance": "MaintenanceScreen.qml"
        };
        if (area === "keepAwake" && detail.appModel.keepAwake)
            return "KeepAwakeScreen.qml";
        return screens[area] ?? "PlaceholderScreen.qml";
    }

    // The symbol name behind an area's icon, for the start cards.
    function symbolOf(area) {
        return SidebarAreas.icon(area).replace(/^.*\/symbols\//, "").replace(/\.svg$/, "");
    }
}

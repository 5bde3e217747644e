import QtQuick
import QtQuick.Controls
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// The app's one main window: the sidebar of areas beside the screen of the selected area.
ApplicationWindow {
    id: window
    // The window's identifier: the quiet start and the tray look for "main".
    objectName: "main"

    required property AppModel appModel
    // Builds the workspace once the window shows; absent where the app model is prepared elsewhere.
    property LaunchTask launchTask: null
    // The app's menu commands; without them (a window shown on its own) there is no menu bar.
    property AppCommands commands: null
    // The selected area's raw value. Nothing selected and an area that is not available both count
    // as Vezod Edav.
    property string module: "vezodEdav"
    readonly property string shownModule: module !== "" && SidebarAreas.isAvailable(module) ? module : "vezodEdav"

    width: 1100
    height: 780
    minimumWidth: 1000
    minimumHeight: 640
    title: Kit.Theme.name
    color: Kit.Palette.window

    // Code outside the window asks for an area through the app model; the window takes the request
    // and clears it, so asking twice for the same area works twice.
    function consumeRequest() {
        const area = appModel.requestedModule;
        if (area === "")
            return;
        appModel.requestedModule = "";
        if (SidebarAreas.isAvailable(area))
            module = area;
    }

    Component.onCompleted: consumeRequest()

    menuBar: MenuBar {
        id: mainMenuBar
        objectName: "menuBar"
        visible: window.commands !== null

        Kit.FittedMenu {
            objectName: "appMenu"
            title: Kit.Theme.name
            MenuItem {
                objectName: "checkForUpdates"
                // Three full stops, as the command has always been written.
                text: qsTr("Nach Updates suchen ...")
                // Always offered; while the updater cannot check, the notice says so instead.
                onTriggered: {
                    if (window.commands.canCheckForUpdates)
                        window.commands.checkForUpdates();
                    else
                        commandNotice.show(mainMenuBar.itemAt(0), qsTr("Kestrane kann hier nicht nach eigenen Updates suchen: Für diese Ausgabe ist keine Update-Quelle eingerichtet."));
                }
            }
            MenuSeparator {}
            Kit.PlainMenuItem {
                objectName: "openSettings"
                shortcutText: settingsKeys.nativeText
                text: qsTr("Einstellungen …")
                onTriggered: window.commands.openSettings()
            }
            Kit.PlainMenuItem {
                objectName: "menuBarToggle"
                text: qsTr("Monitor in der Menüleiste")
                checkable: true
                checked: window.commands !== null && window.commands.showsMenuBar
                onToggled: window.commands.showsMenuBar = checked
            }
            Kit.PlainMenuItem {
                objectName: "dockIconToggle"
                text: qsTr("Im Hintergrund ohne Dock-Symbol")
                checkable: true
                checked: window.commands !== null && window.commands.hidesDockIcon
                enabled: window.commands !== null && window.commands.canToggleDockIcon
                onToggled: window.commands.hidesDockIcon = checked
            }
            MenuSeparator {}
            Kit.PlainMenuItem {
                objectName: "quit"
                shortcutText: quitKeys.nativeText
                text: qsTr("Beenden")
                onTriggered: window.commands.quit()
            }
        }
        Kit.FittedMenu {
            objectName: "helpMenu"
            title: qsTr("Hilfe")
            MenuItem {
                objectName: "privacyPage"
                text: qsTr("Datenschutzerklärung")
                onTriggered: {
                    if (!window.commands.openPrivacyPage())
                        commandNotice.show(mainMenuBar.itemAt(1), window.commands.privacyPageNotice());
                }
            }
        }
    }

    // The usual keys of the app's commands, which their menu entries show. The settings' key is
    // written out: the desktops here bind no standard key for it.
    Shortcut {
        id: settingsKeys
        enabled: window.commands !== null
        sequence: "Ctrl+,"
        onActivated: window.commands.openSettings()
    }
    Shortcut {
        id: quitKeys
        enabled: window.commands !== null
        sequence: StandardKey.Quit
        onActivated: window.commands.quit()
    }

    Connections {
        target: window.launchTask
        ignoreUnknownSignals: true
        function onSelectModule(area) {
            window.module = area;
        }
        function onAskFullDiskAccess() {
            fullDiskAccessSheet.open();
        }
        function onAskHelper() {
            helperSheet.open();
        }
    }

    // Says where a menu command cannot work on this desktop.
    Kit.PlaceNotice {
        id: commandNotice
    }

    // The permission sheets sit over the whole window, one at a time; closing the access sheet
    // weighs the helper offer next, as the launch task's order asks.
    Kit.Sheet {
        id: fullDiskAccessSheet
        objectName: "fullDiskAccessSheet"
        framed: false
        onClosed: {
            if (window.launchTask)
                window.launchTask.offerHelperIfDue();
        }
        onAccepted: accessContent.acceptByKey()
        onRejected: accessContent.rejectByKey()
        contentItem: Kit.FullDiskAccessSheet {
            id: accessContent
            onDismissRequested: fullDiskAccessSheet.close()
        }
    }

    Kit.Sheet {
        id: helperSheet
        objectName: "helperSheet"
        framed: false
        onAccepted: helperContent.acceptByKey()
        onRejected: helperContent.rejectByKey()
        contentItem: Kit.AdminHelperSheet {
            id: helperContent
            onDismissRequested: helperSheet.close()
        }
    }

    Connections {
        target: window.appModel
        function onRequestedModuleChanged() {
            window.consumeRequest();
        }
    }

    Item {
        id: root
        anchors.fill: parent
        // Animations and timers of every view in this window stop while it cannot be seen.
        Kit.WindowVisibility.tracks: true

        Kit.AuroraBackground {
            anchors.fill: parent
        }

        Sidebar {
            id: sidebar
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            module: window.shownModule
            protectionBadge: window.appModel.workspace ? window.appModel.workspace.protection.threatCount : 0
            onChosen: area => window.module = area
        }

        Kit.FullDiskAccessBanner {
            id: accessBanner
            objectName: "fullDiskAccessBanner"
            anchors.top: parent.top
            anchors.left: sidebar.right
            anchors.right: parent.right
            onShowSteps: fullDiskAccessSheet.open()
        }

        AreaDetail {
            anchors.top: accessBanner.bottom
            anchors.bottom: parent.bottom
            anchors.left: sidebar.right
            anchors.right: parent.right
            appModel: window.appModel
            commands: window.commands
            module: window.shownModule
        }
    }
}

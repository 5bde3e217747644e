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

    // The permission sheets sit over the whole window, one at a time; closing the access sheet
    // weighs the helper offer next, as the launch task's order asks.
    Popup {
        id: fullDiskAccessSheet
        objectName: "fullDiskAccessSheet"
        modal: true
        anchors.centerIn: Overlay.overlay
        padding: 0
        background: null
        closePolicy: Popup.CloseOnEscape
        onClosed: {
            if (window.launchTask)
                window.launchTask.offerHelperIfDue();
        }
        contentItem: Kit.FullDiskAccessSheet {
            onDismissRequested: fullDiskAccessSheet.close()
        }
    }

    Popup {
        id: helperSheet
        objectName: "helperSheet"
        modal: true
        anchors.centerIn: Overlay.overlay
        padding: 0
        background: null
        closePolicy: Popup.CloseOnEscape
        contentItem: Kit.AdminHelperSheet {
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
            module: window.shownModule
        }
    }
}

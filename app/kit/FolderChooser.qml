// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The app's folder chooser: the desktop's own through its portal, titled and opened in
// `currentFolder`; where the desktop offers none, the kit's own sheet over `parentWindow`.
// `open()` shows it; it ends in `accepted` with `selectedFolder` set, or in `rejected`.
QtObject {
    id: chooser

    // The desktop's chooser shows it as its window's title; a screen may name its own.
    property string title: qsTr("Ordner wählen")
    // The folder it opens in (a file URL).
    property url currentFolder
    property url selectedFolder
    // The window it stands over (a QQuickWindow, also one made outside QML).
    property var parentWindow
    // The bus the desktop's portal is asked on; the session bus when empty.
    property alias busAddress: desktopChooser.busAddress
    property QtObject theme: Theme
    readonly property bool visible: desktopChooser.isOpen || ownChooser.visible

    readonly property FolderPortal desktop: FolderPortal {
        id: desktopChooser

        onChosen: folder => {
            chooser.selectedFolder = folder;
            chooser.accepted();
        }
        onCancelled: chooser.rejected()
        onUnavailable: {
            ownChooser.folder = chooser.currentFolder;
            ownChooser.open();
        }
    }
    readonly property FolderChooserSheet own: FolderChooserSheet {
        id: ownChooser

        objectName: "ownFolderChooser"
        // Popups stand in their window's overlay; the window's content places this one.
        parent: chooser.parentWindow ? chooser.parentWindow.contentItem : null
        title: chooser.title
        theme: chooser.theme
        onFinished: (chose, folder) => {
            if (!chose) {
                chooser.rejected();
                return;
            }
            chooser.selectedFolder = folder;
            chooser.accepted();
        }
    }

    signal accepted
    signal rejected

    function open() {
        if (chooser.visible)
            return;
        desktopChooser.open(chooser.title, chooser.currentFolder, chooser.parentWindow);
    }
    // Closes the chooser without a choice.
    function reject() {
        if (desktopChooser.isOpen) {
            desktopChooser.close();
            chooser.rejected();
        } else if (ownChooser.visible) {
            ownChooser.answer(false);
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Dialogs

// The app's folder chooser: the desktop's own where its portal offers one, else the dialog the
// toolkit draws, whose texts are German with the toolkit's catalogues and whose faces come from
// the app's control style, all but the path bar, which the toolkit paints white whatever the
// style: it is given the field colour of the app's text fields once the dialog shows.
FolderDialog {
    id: chooser

    // The desktop's chooser shows it as its window's title; a screen may name its own.
    title: qsTr("Ordner wählen")

    function dress(item) {
        if (item === null)
            return false;
        if (String(item).startsWith("FolderBreadcrumbBar") && item.background) {
            item.background.color = item.palette.base;
            return true;
        }
        for (let i = 0; i < item.children.length; ++i) {
            if (chooser.dress(item.children[i]))
                return true;
        }
        return false;
    }

    onVisibleChanged: {
        if (!visible || !parentWindow)
            return;
        // From the window's root: the dialog stands in the overlay beside the window's content.
        let root = parentWindow.contentItem;
        while (root && root.parent)
            root = root.parent;
        Qt.callLater(() => chooser.dress(root));
    }
}

// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Updates
import QtQuick
import QtQuick.Controls

// The context menu of an app's row on the updates page: its one entry puts the app on the ignore
// list. Offered only when the page has an ignore list; fills the row it is placed in.
Item {
    id: area

    // An UpdatesModel, and the app's position in its report.
    required property UpdatesModel model
    required property int index

    anchors.fill: parent
    visible: area.model.hasIgnore

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    FittedMenu {
        id: menu

        IgnoreButton {
            objectName: "ignoreApp"
            enabled: !area.model.isRunning && !area.model.isAreaActing
            perform: () => area.model.ignoreResult(area.index)
        }
    }
}

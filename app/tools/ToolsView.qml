// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import Kestrane.Tools
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Werkzeuge" page: the screen-cleaning entry and the browser-care card. The card's status is
// read when the page is shown and each time the app becomes active again.
Item {
    id: page

    // A ToolsModel.
    required property ToolsModel model
    // The app's action blocker: while an action runs the screen cleaning waits.
    property string actionBlocker: ""

    objectName: "toolsView"

    // The model reads again each time the app becomes active.
    Component.onCompleted: page.model.read()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ModuleHeader {
            Layout.fillWidth: true
            title: qsTr("Werkzeuge")
            intro: qsTr("Helfer für den Alltag mit dem Mac, jeder startet erst mit deinem Klick.")
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content

                x: 14
                width: parent.width - 28
                spacing: 0

                ListGroupTitle {
                    width: parent.width
                    title: qsTr("Bildschirm")
                }
                ScreenCleaningRow {
                    width: parent.width
                    entry: page.model.cleaning
                    actionBlocker: page.actionBlocker
                }
                ListGroupTitle {
                    width: parent.width
                    title: qsTr("Browser")
                }
                BrowserCareCard {
                    width: parent.width
                    model: page.model
                }
            }
        }
    }
}

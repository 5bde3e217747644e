import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The Mac-state widget; a click opens the app's health area.
Item {
    id: view

    property WidgetPanel panel
    readonly property var face: panel ? panel.parts : ({})

    ColumnLayout {
        anchors.fill: parent
        spacing: view.face.spacing || 8
        WidgetHeader {
            Layout.fillWidth: true
            model: view.face.header || ({})
        }
        Item { Layout.fillHeight: true }
        MacStateRows {
            Layout.fillWidth: true
            model: view.face.rows || []
        }
        Item { Layout.fillHeight: true }
    }
    AreaLink {
        objectName: "widgetLink"
        anchors.fill: parent
        anchors.margins: -16
        panel: view.panel
        area: "health"
    }
}

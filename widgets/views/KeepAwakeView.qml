import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The keep-awake widget; a click opens the app's keep-awake area.
Item {
    id: view

    property WidgetPanel panel
    readonly property var face: panel ? panel.parts : ({})

    ColumnLayout {
        anchors.fill: parent
        spacing: 6
        WidgetHeader {
            Layout.fillWidth: true
            model: view.face.header || ({})
        }
        Item { Layout.fillHeight: true }
        KeepAwakeState {
            Layout.fillWidth: true
            model: view.face.state || ({})
            countdown: view.panel ? view.panel.countdown : ""
        }
        RowLayout {
            visible: (view.face.since || "") !== ""
            spacing: 12
            RowLayout {
                spacing: 4
                WidgetSymbol { name: "clock"; size: 11 }
                Text { text: view.face.since || ""; textFormat: Text.PlainText; color: WidgetColors.secondary; font.pixelSize: 12 }
            }
            RowLayout {
                visible: (view.face.display || "") !== ""
                spacing: 4
                WidgetSymbol { name: "display"; size: 11 }
                Text { text: view.face.display || ""; textFormat: Text.PlainText; color: WidgetColors.secondary; font.pixelSize: 12 }
            }
        }
    }
    AreaLink {
        objectName: "widgetLink"
        anchors.fill: parent
        anchors.margins: -16
        panel: view.panel
        area: "keepAwake"
    }
}

import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The free-space widget; the medium size adds the last clean-up. A click opens Vezod Edav.
Item {
    id: view

    property WidgetPanel panel
    readonly property var face: panel ? panel.parts : ({})

    RowLayout {
        anchors.fill: parent
        spacing: 16
        FreeSpacePart {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            model: view.face.space || ({})
        }
        Rectangle {
            visible: view.face.showsLast === true
            Layout.fillHeight: true
            implicitWidth: 1
            color: WidgetColors.divider
        }
        LastCleanupPart {
            visible: view.face.showsLast === true
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            model: view.face.last || ({})
        }
    }
    AreaLink {
        objectName: "widgetLink"
        anchors.fill: parent
        anchors.margins: -16
        panel: view.panel
        area: "vezodEdav"
    }
}

import Kestrane.Widget
import QtQuick
import QtQuick.Layouts

// The large widget: storage, keep-awake and the Mac's state, each section a link of its own.
Item {
    id: view

    property WidgetPanel panel
    readonly property var face: panel ? panel.parts : ({})

    // The sections keep their own heights and stand in the middle of the widget, the free height
    // shared above and below them, not left as an empty lower third.
    ColumnLayout {
        objectName: "overviewContent"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: storage.implicitHeight
            RowLayout {
                id: storage
                anchors.fill: parent
                spacing: 16
                FreeSpacePart {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    model: view.face.space || ({})
                }
                Rectangle {
                    Layout.fillHeight: true
                    implicitWidth: 1
                    color: WidgetColors.divider
                }
                LastCleanupPart {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    model: view.face.last || ({})
                }
            }
            AreaLink {
                objectName: "storageLink"
                anchors.fill: parent
                panel: view.panel
                area: "vezodEdav"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: WidgetColors.divider }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: keepAwake.implicitHeight
            RowLayout {
                id: keepAwake
                anchors.fill: parent
                WidgetHeader {
                    Layout.alignment: Qt.AlignVCenter
                    model: view.face.keepAwakeHeader || ({})
                }
                Item { implicitWidth: 8 }
                KeepAwakeState {
                    Layout.fillWidth: true
                    large: false
                    trailing: true
                    model: view.face.state || ({})
                    countdown: view.panel ? view.panel.countdown : ""
                }
            }
            AreaLink {
                objectName: "keepAwakeLink"
                anchors.fill: parent
                panel: view.panel
                area: "keepAwake"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: WidgetColors.divider }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: health.implicitHeight
            ColumnLayout {
                id: health
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                spacing: 8
                WidgetHeader {
                    Layout.fillWidth: true
                    model: view.face.healthHeader || ({})
                }
                MacStateRows {
                    Layout.fillWidth: true
                    model: view.face.rows || []
                }
            }
            AreaLink {
                objectName: "healthLink"
                anchors.fill: parent
                panel: view.panel
                area: "health"
            }
        }
    }
}

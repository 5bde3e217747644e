import QtQuick

// The island panel's one view: the black island at the stage's geometry of this moment, hanging
// from the top edge of the panel.
Item {
    id: root

    property var stage
    property var model
    property var sources
    property string announcement: ""

    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Kestrane-Insel")
    Accessible.description: announcement

    Rectangle {
        objectName: "islandBody"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: root.stage ? root.stage.width : 0
        height: root.stage ? root.stage.height : 0
        radius: root.stage ? Math.min(root.stage.corner, height / 2) : 0
        color: "black"
    }
}

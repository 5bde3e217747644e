import QtQuick
import Qt5Compat.GraphicalEffects

// A symbol of the app's icon set, drawn in one colour.
Item {
    id: symbol

    property url source
    property real size: 16
    property color color: "white"

    implicitWidth: size
    implicitHeight: size

    Image {
        id: image
        anchors.fill: parent
        source: symbol.source
        sourceSize: Qt.size(symbol.size, symbol.size)
        visible: false
    }
    ColorOverlay {
        anchors.fill: image
        source: image
        color: symbol.color
    }
}

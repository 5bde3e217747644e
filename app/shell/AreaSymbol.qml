import Kestrane.Kit
import QtQuick
import Qt5Compat.GraphicalEffects

// A symbol of the app's icon set, drawn in one colour.
Item {
    id: symbol

    property url source
    property real size: 16
    property color color: "white"

    // Qt's software renderer runs no shader effects: there the symbol paints its colour itself.
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: size
    implicitHeight: size

    Image {
        id: image
        anchors.fill: parent
        source: symbol.shaded ? symbol.source : ""
        sourceSize: Qt.size(symbol.size, symbol.size)
        visible: false
    }
    ColorOverlay {
        anchors.fill: image
        source: image
        color: symbol.color
        visible: symbol.shaded
    }
    TintedImage {
        anchors.fill: parent
        source: symbol.shaded ? "" : symbol.source
        color: symbol.color
        visible: !symbol.shaded
    }
}

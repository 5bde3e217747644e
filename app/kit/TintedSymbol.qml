import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrane.Kit

// One of the app's own symbols (`name`), or any image (`source`), drawn in a single colour.
Item {
    id: symbol

    property string name
    property url source: name === "" ? "" : "qrc:/kestrane/symbols/" + name + ".svg"
    property color color: "white"
    property real size: 16
    // Image pixels per point where the colour is laid over the image.
    property real detail: 2

    // Qt's software renderer runs no shader effects: there the symbol paints its colour itself.
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: size
    implicitHeight: size

    Image {
        id: shape
        anchors.fill: parent
        source: symbol.shaded ? symbol.source : ""
        sourceSize: Qt.size(symbol.size * symbol.detail, symbol.size * symbol.detail)
        smooth: true
        visible: false
    }
    ColorOverlay {
        anchors.fill: shape
        source: shape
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

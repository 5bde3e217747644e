import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrane.Kit

// One of the app's own symbols, drawn in a single colour.
Item {
    id: symbol

    property string name
    property color color: "white"
    property real size: 16

    // Qt's software renderer runs no shader effects: there the symbol paints its colour itself.
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software
    readonly property url file: symbol.name === "" ? "" : "qrc:/kestrane/symbols/" + symbol.name + ".svg"

    implicitWidth: size
    implicitHeight: size

    Image {
        id: shape
        anchors.fill: parent
        source: symbol.shaded ? symbol.file : ""
        sourceSize: Qt.size(symbol.size * 2, symbol.size * 2)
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
        source: symbol.shaded ? "" : symbol.file
        color: symbol.color
        visible: !symbol.shaded
    }
}

import Kestrane.Widget
import QtQuick
import Qt5Compat.GraphicalEffects

// One of the suite's symbols in a single colour.
Item {
    id: symbol

    property string name
    property color color: WidgetColors.secondary
    property real size: 14

    implicitWidth: size
    implicitHeight: size

    Image {
        id: shape
        anchors.fill: parent
        source: symbol.name === "" ? "" : "qrc:/kestrane/symbols/" + symbol.name + ".svg"
        sourceSize: Qt.size(symbol.size * 2, symbol.size * 2)
        smooth: true
        visible: false
    }
    ColorOverlay {
        anchors.fill: shape
        source: shape
        color: symbol.color
    }
}

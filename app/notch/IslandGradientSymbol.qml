import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrane.Kit
import Kestrane.Notch

// One of the app's symbols filled with a gradient from its top leading to its bottom trailing corner
// (or leading to trailing edge when `horizontal`).
Item {
    id: symbol

    property string name
    property real size: 16
    property var colors: []
    property bool horizontal: false

    implicitWidth: size
    implicitHeight: size

    TintedSymbol {
        id: shape
        anchors.fill: parent
        name: symbol.name
        size: symbol.size
        visible: false
    }
    LinearGradient {
        anchors.fill: parent
        source: shape
        start: Qt.point(0, 0)
        end: symbol.horizontal ? Qt.point(symbol.width, 0) : Qt.point(symbol.width, symbol.height)
        gradient: IslandGradient {
            colors: symbol.colors
        }
    }
}

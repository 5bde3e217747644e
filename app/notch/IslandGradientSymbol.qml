import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrane.Kit
import Kestrane.Notch

// One of the app's symbols filled with a gradient from its top leading to its bottom trailing corner
// (or leading to trailing edge when `horizontal`). Qt's software renderer runs no shader effects:
// there the gradient is painted on the processor.
Item {
    id: symbol

    property string name
    property real size: 16
    property var colors: []
    property bool horizontal: false
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: size
    implicitHeight: size

    Loader {
        anchors.fill: parent
        sourceComponent: symbol.shaded ? shadedSymbol : paintedSymbol
    }

    Component {
        id: shadedSymbol

        Item {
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
    }

    Component {
        id: paintedSymbol

        IslandGradientPainting {
            symbolName: symbol.name
            colors: symbol.colors
            horizontal: symbol.horizontal
        }
    }
}

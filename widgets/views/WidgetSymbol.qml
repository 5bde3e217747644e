import Kestrane.Widget
import QtQuick

// One of the suite's symbols in a single colour, drawn once as a picture of that colour.
Item {
    id: symbol

    property string name
    property color color: WidgetColors.secondary
    property real size: 14

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        // The colour as hex digits without its "#", which would end a URL.
        source: symbol.name === "" ? "" : "image://symbol/" + symbol.name + "/" + symbol.color.toString().substring(1)
        sourceSize: Qt.size(Math.ceil(symbol.size * Screen.devicePixelRatio),
                            Math.ceil(symbol.size * Screen.devicePixelRatio))
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}

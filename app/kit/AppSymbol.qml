// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// An app's own icon where its bundle has a readable one, else the neutral app symbol.
Item {
    id: symbol

    property string iconPath
    property real size: 32

    implicitWidth: size
    implicitHeight: size

    Image {
        objectName: "appIcon"
        anchors.fill: parent
        visible: symbol.iconPath !== ""
        source: symbol.iconPath
        sourceSize: Qt.size(symbol.size * 2, symbol.size * 2)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }
    TintedSymbol {
        objectName: "appGenericSymbol"
        anchors.fill: parent
        visible: symbol.iconPath === ""
        name: "app.generic"
        size: symbol.size
        color: Palette.softViolet
    }
}

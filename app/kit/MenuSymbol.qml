// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A square badge: a symbol on a rounded background of its own tint. Every measure follows `size`.
Rectangle {
    id: badge

    property string name
    property color tint: Palette.violet
    property real size: 24

    width: size
    height: size
    radius: size * 0.3
    color: Qt.alpha(tint, 0.16)
    border.width: 1
    border.color: Qt.alpha(tint, 0.22)
    Accessible.ignored: true

    TintedSymbol {
        objectName: "menuSymbolGlyph"
        anchors.centerIn: parent
        name: badge.name
        size: badge.size * 0.46
        color: badge.tint
    }
}

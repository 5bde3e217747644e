// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A card of the panel: 12 points of padding, glass fill, corner radius 14 and a thin light border.
// The content goes inside; with `fillsHeight` the layout may stretch the card to its row.
Item {
    id: card

    default property alias content: inner.data
    property bool fillsHeight: false

    // The first item inside gives the height; it sets its width (or fills the card) itself.
    readonly property Item body: inner.children.length > 0 ? inner.children[0] : null
    implicitHeight: (body ? body.implicitHeight : 0) + 24

    Rectangle {
        anchors.fill: parent
        radius: Metrics.radius14
        color: Palette.glass
    }
    Rectangle {
        anchors.fill: parent
        radius: Metrics.radius14
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }
    Item {
        id: inner
        x: 12
        y: 12
        width: card.width - 24
        height: card.height - 24
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import Kestrane.Notch

// The frame of the open island's cards: 76 points high on the faint card fill, content 10 points in.
Rectangle {
    default property alias content: inside.data

    implicitHeight: 76
    radius: Metrics.radius10
    color: IslandPalette.card

    Item {
        id: inside
        anchors.fill: parent
        anchors.margins: Metrics.space10
    }
}

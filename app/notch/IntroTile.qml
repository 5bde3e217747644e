// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// One tile of the intro: a small live demonstration of what the island shows, its title and a line.
// It comes in `index` × 0.15 s after the tiles appear and plays its demonstration 0.25 s later.
IslandEntry {
    id: tile

    // "keepAwake", "scan" or "system".
    property string kind
    // Its place in the row (0 to 2), given by the repeater that makes it.
    required property int index
    property bool played: false
    property real demo: 0

    delay: index * 0.15
    Accessible.role: Accessible.StaticText
    Accessible.name: title.text + ", " + line.text
    response: 0.4
    damping: 0.8

    NumberAnimation {
        id: play
        target: tile
        property: "demo"
        to: 1
        duration: 1200
        easing.type: Easing.InOutCubic
    }
    Timer {
        id: wait
        interval: (tile.index * 0.15 + 0.25) * 1000
        onTriggered: {
            tile.played = true;
            play.start();
        }
    }
    Component.onCompleted: {
        if (reduced) {
            played = true;
            demo = 1;
        } else {
            wait.start();
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Metrics.radius10
        color: IslandPalette.card

        RowLayout {
            anchors.fill: parent
            anchors.margins: Metrics.space8
            spacing: Metrics.space8

            Item {
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26

                IslandRing {
                    anchors.fill: parent
                    visible: tile.kind !== "system"
                    share: tile.kind === "keepAwake" ? 0.2 + 0.55 * tile.demo : tile.demo
                    colors: tile.kind === "keepAwake" ? [IslandPalette.amber, Palette.warning] : IslandPalette.scan
                    lineWidth: 3

                    TintedSymbol {
                        name: tile.kind === "keepAwake" ? "cup.and.heat.waves.fill" : "sparkles"
                        size: 11
                        color: tile.kind === "keepAwake" ? IslandPalette.amber : Palette.text
                    }
                }
                IslandSparkline {
                    anchors.fill: parent
                    visible: tile.kind === "system"
                    values: [0.2, 0.45, 0.3, 0.7, 0.5, 0.85, 0.6]
                    capacity: 7
                    color: Palette.cyan
                    lineWidth: 2
                    filled: false
                    drawn: tile.demo
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Metrics.space1

                Text {
                    id: title
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: ({
                            "keepAwake": qsTr("Wach halten"),
                            "scan": qsTr("Vezod Edav"),
                            "system": qsTr("Systemwerte")
                        })[tile.kind] || ""
                    font.pixelSize: Metrics.caption
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    maximumLineCount: 1
                    color: Palette.text
                }
                Text {
                    id: line
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: ({
                            "keepAwake": qsTr("Restzeit live"),
                            "scan": qsTr("Scan live"),
                            "system": qsTr("Beim Darüberfahren")
                        })[tile.kind] || ""
                    font.pixelSize: Metrics.footnote
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 7
                    maximumLineCount: 1
                    color: Palette.secondaryText
                }
            }
        }
    }
}

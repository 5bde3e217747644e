// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.KeepAwake
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Notch

// The keep-awake card of the open island, its remote control for the session: the share still to run,
// the time left counting down (or "Unbegrenzt"), and buttons to add an hour, drop the end or end it.
IslandCard {
    id: card

    property var sources
    property bool reduced: false
    readonly property var keepAwake: sources ? sources.keepAwake : null
    readonly property bool hasEnd: keepAwake ? keepAwake.hasEnd : false
    // The countdown's clock; it ticks only while there is an end to count to.
    property double now: Date.now()

    Timer {
        interval: 1000
        repeat: true
        running: card.hasEnd
        onTriggered: card.now = Date.now()
    }

    function countdown() {
        const seconds = Math.max(0, Math.floor((card.keepAwake.end.getTime() - card.now) / 1000));
        const hours = Math.floor(seconds / 3600);
        const minutes = Math.floor(seconds / 60) % 60;
        const rest = seconds % 60;
        return hours + ":" + String(minutes).padStart(2, "0") + ":" + String(rest).padStart(2, "0");
    }

    RowLayout {
        anchors.fill: parent
        spacing: Metrics.space12

        IslandRing {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            share: card.sources && card.sources.keepAwakeShare !== undefined && card.sources.keepAwakeShare !== null
                   ? card.sources.keepAwakeShare : 0
            colors: [IslandPalette.amber, Palette.warning]
            lineWidth: 5
            springs: true

            TintedSymbol {
                name: "cup.and.heat.waves.fill"
                size: 17
                color: IslandPalette.amber
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space1

            Text {
                text: qsTr("Wach halten")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: Metrics.caption
                font.weight: Font.DemiBold
                color: Palette.secondaryText
            }
            Text {
                objectName: "islandKeepAwakeHeadline"
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: card.hasEnd ? card.countdown() : qsTr("Unbegrenzt")
                font.pixelSize: Metrics.title
                font.weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 15
                maximumLineCount: 1
                color: Palette.text
            }
            Text {
                objectName: "islandKeepAwakeDetail"
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: card.hasEnd ? qsTr("Wischen: +%1 je Schritt").arg(KeepAwakeText.duration(15))
                                  : (card.keepAwake ? card.keepAwake.status : "")
                font.pointSize: SystemText.points(Metrics.smallCaption)
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: SystemText.points(8.4)
                maximumLineCount: 1
                color: Palette.secondaryText
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Layout.leftMargin: Metrics.space4
            spacing: Metrics.space5

            Row {
                Layout.alignment: Qt.AlignRight
                visible: card.hasEnd
                spacing: Metrics.space5

                IslandButton {
                    objectName: "notchIsland.extend"
                    text: "+" + KeepAwakeText.duration(60)
                    reduced: card.reduced
                    onClicked: card.keepAwake.extendBy(60)
                }
                IslandButton {
                    objectName: "notchIsland.indefinite"
                    symbol: "infinity"
                    reduced: card.reduced
                    Accessible.name: qsTr("Unbegrenzt")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Unbegrenzt")
                    onClicked: card.keepAwake.removeEnd()
                }
            }
            IslandButton {
                objectName: "notchIsland.end"
                Layout.alignment: Qt.AlignRight
                text: qsTr("Beenden")
                reduced: card.reduced
                onClicked: card.keepAwake.endByPerson()
            }
        }
    }
}

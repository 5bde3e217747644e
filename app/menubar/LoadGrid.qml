// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Layouts

// The load tiles: CPU and memory, then battery and network (network alone across both columns on
// a machine without a battery).
GridLayout {
    id: grid

    required property MenuBarView view
    readonly property var load: view.load

    columns: 2
    columnSpacing: Metrics.space10
    rowSpacing: Metrics.space10

    MenuCard {
        fillsHeight: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        LoadTile {
            anchors.fill: parent
            view: grid.view
            title: qsTr("CPU")
            symbol: "cpu"
            value: grid.load.cpuText ?? ""
            fraction: grid.load.cpuFraction ?? 0
            waiting: grid.load.cpuWaiting === true
            attention: grid.load.cpuWarns === true
            detail: "cpu"
            tileId: "cpu"
        }
    }
    MenuCard {
        fillsHeight: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        LoadTile {
            anchors.fill: parent
            view: grid.view
            title: qsTr("Arbeitsspeicher")
            symbol: "memorychip"
            value: grid.load.memoryText ?? ""
            extra: grid.load.memoryTotalText ?? ""
            fraction: grid.load.memoryFraction ?? 0
            attention: grid.load.memoryWarns === true
            showsShare: true
            detail: "memory"
            tileId: "memory"

            ColumnLayout {
                objectName: "menuBar.memoryPressure"
                spacing: Metrics.space1
                ColouredSentence {
                    visible: grid.load.pressureText !== undefined
                    parts: [{ text: qsTr("Speicherdruck") + " " },
                            { text: grid.load.pressureText ?? "", color: String(grid.load.pressureWarns ? Theme.attention : Palette.secondaryText) }]
                    font.pixelSize: Metrics.caption
                    color: Palette.secondaryText
                }
                Text {
                    visible: grid.load.swapText !== undefined
                    text: qsTr("Ausgelagert") + "  " + (grid.load.swapText ?? "")
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.caption
                    color: Palette.secondaryText
                }
            }
        }
    }
    MenuCard {
        objectName: "menuBar.batteryCard"
        visible: grid.load.hasBattery === true
        fillsHeight: true
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        LoadTile {
            anchors.fill: parent
            view: grid.view
            title: qsTr("Akku")
            symbol: grid.load.batteryCharging ? "battery.100.bolt" : "battery.75"
            value: grid.load.batteryText ?? ""
            extra: grid.load.batteryCharging ? qsTr("Lädt") : ""
            fraction: grid.load.batteryFraction ?? 0
            attention: grid.load.batteryWarns === true
            detail: "energy"
            tileId: "battery"
        }
    }
    MenuCard {
        objectName: "menuBar.networkCard"
        fillsHeight: true
        Layout.columnSpan: grid.load.hasBattery === true ? 1 : 2
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1

        ColumnLayout {
            objectName: "menuBar.network"
            anchors.fill: parent
            spacing: Metrics.space10
            RowLayout {
                spacing: Metrics.space8
                MenuSymbol { name: "network"; tint: Palette.softViolet; size: 24 }
                Text {
                    text: qsTr("Netzwerk")
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.callout
                    font.weight: Font.DemiBold
                    color: Palette.secondaryText
                }
            }
            Repeater {
                model: [
                    { "rate": grid.load.downText, "symbol": "arrow.down", "tint": Palette.cyan },
                    { "rate": grid.load.upText, "symbol": "arrow.up", "tint": Palette.softViolet }
                ]
                delegate: RowLayout {
                    required property var modelData
                    spacing: Metrics.space8
                    Rectangle {
                        width: 20
                        height: 20
                        radius: Metrics.radius10
                        color: Qt.alpha(modelData.tint, 0.16)
                        TintedSymbol { anchors.centerIn: parent; name: modelData.symbol; size: 10; color: modelData.tint }
                    }
                    Text {
                        text: modelData.rate ?? ""
                        textFormat: Text.PlainText
                        font.pixelSize: Metrics.title3
                        font.weight: Font.DemiBold
                        color: Palette.text
                    }
                }
            }
        }
    }
}

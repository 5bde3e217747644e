// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// The open island's last row: processor, memory and disk always, the battery where there is one and
// the processor's temperature where it can be read, each with its recent samples.
RowLayout {
    id: tiles

    property var sources
    property bool reduced: false
    readonly property var values: sources ? sources.system : null
    readonly property var latest: values ? values.latest : undefined
    readonly property bool hasLatest: latest !== undefined && latest !== null
    readonly property var active: sources && sources.warnings ? sources.warnings.active : []
    readonly property var battery: hasLatest ? latest.battery : undefined
    readonly property bool hasBattery: battery !== undefined && battery !== null
    readonly property bool batteryLow: hasBattery && !battery.isCharging && battery.level < 0.1
    readonly property var temperature: values ? values.temperature : undefined
    readonly property bool hasTemperature: temperature !== undefined && temperature !== null

    implicitHeight: 92
    spacing: Metrics.space6

    IslandSystemTile {
        objectName: "islandTileCpu"
        Layout.fillWidth: true
        Layout.fillHeight: true
        symbol: "cpu"
        title: qsTr("CPU")
        value: tiles.hasLatest ? IslandTexts.percent(tiles.latest.cpuUsage) : "-"
        series: tiles.values ? tiles.values.cpu : []
        tint: Palette.cyan
        reduced: tiles.reduced
    }
    IslandSystemTile {
        objectName: "islandTileMemory"
        Layout.fillWidth: true
        Layout.fillHeight: true
        symbol: "memorychip"
        title: qsTr("Arbeitsspeicher")
        value: tiles.hasLatest ? IslandTexts.percent(tiles.latest.memory.total > 0
                                                     ? tiles.latest.memory.used / tiles.latest.memory.total : 0) : "-"
        series: tiles.values ? tiles.values.memory : []
        warns: tiles.active.indexOf("memoryPressure") >= 0
        tint: warns ? IslandPalette.red : Palette.softViolet
        reduced: tiles.reduced
    }
    IslandSystemTile {
        objectName: "islandTileDisk"
        Layout.fillWidth: true
        Layout.fillHeight: true
        symbol: "internaldrive"
        title: qsTr("Festplatte")
        value: tiles.hasLatest && tiles.latest.disk ? IslandTexts.free(tiles.latest.disk.available) : "-"
        series: tiles.values ? tiles.values.disk : []
        warns: tiles.active.indexOf("lowDisk") >= 0
        tint: warns ? IslandPalette.red : Palette.magenta
        reduced: tiles.reduced
    }
    IslandSystemTile {
        objectName: "islandTileBattery"
        visible: tiles.hasBattery
        Layout.fillWidth: true
        Layout.fillHeight: true
        symbol: tiles.hasBattery && tiles.battery.isCharging ? "battery.100.bolt" : "battery.75"
        title: qsTr("Akku")
        value: tiles.hasBattery ? IslandTexts.percent(tiles.battery.level) : ""
        series: tiles.values ? tiles.values.battery : []
        warns: tiles.batteryLow
        tint: warns ? IslandPalette.red : Palette.ok
        reduced: tiles.reduced
    }
    IslandSystemTile {
        objectName: "islandTileTemperature"
        visible: tiles.hasTemperature
        Layout.fillWidth: true
        Layout.fillHeight: true
        symbol: "thermometer.medium"
        title: qsTr("CPU-Temperatur")
        value: tiles.hasTemperature ? IslandTexts.temperature(tiles.temperature) : ""
        series: tiles.values ? tiles.values.temperatures : []
        tint: IslandPalette.amber
        reduced: tiles.reduced
    }
}

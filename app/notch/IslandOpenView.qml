// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// The open island: a header level with the notch (the brand left of it, the battery right of it) and
// below it one row per entry of the sources' open rows, each coming in 0.05 s after the one above.
Item {
    id: openView

    property size notch: Qt.size(200, 32)
    property var sources
    property bool reduced: false
    readonly property var latest: sources && sources.system ? sources.system.latest : undefined
    readonly property var battery: latest ? latest.battery : undefined
    readonly property bool hasBattery: battery !== undefined && battery !== null

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Metrics.space24
        anchors.rightMargin: Metrics.space24
        anchors.bottomMargin: Metrics.space14
        spacing: Metrics.space8

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: openView.notch.height
            spacing: 0

            Row {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: Metrics.space5

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: Theme.hasLogo
                    source: Theme.logo
                    width: 15
                    height: 15
                    sourceSize: Qt.size(30, 30)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: Theme.name
                    font.pixelSize: Metrics.callout
                    font.weight: Font.DemiBold
                    color: Palette.text
                }
            }
            Item {
                Layout.preferredWidth: openView.notch.width
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: openView.notch.height

                Row {
                    objectName: "islandHeaderBattery"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: openView.hasBattery
                    spacing: Metrics.space4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("Akku") + ", " + IslandTexts.percent(openView.hasBattery ? openView.battery.level : 0)
                    readonly property color tint: openView.hasBattery && !openView.battery.isCharging
                                                  && openView.battery.level < 0.1 ? IslandPalette.red : Palette.text

                    Text {
                        textFormat: Text.PlainText
                        text: openView.hasBattery ? IslandTexts.percent(openView.battery.level) : ""
                        font.pixelSize: Metrics.callout
                        font.weight: Font.DemiBold
                        color: parent.tint
                    }
                    TintedSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: openView.hasBattery && openView.battery.isCharging ? "battery.100.bolt" : "battery.75"
                        size: 14
                        color: parent.tint
                    }
                }
            }
        }
        Repeater {
            model: openView.sources ? openView.sources.openRows : []

            delegate: IslandEntry {
                id: row

                required property string modelData
                required property int index

                objectName: "islandOpenRow"
                Layout.fillWidth: true
                Layout.preferredHeight: modelData === "trash" ? 30 : modelData === "system" ? 92 : 76
                reduced: openView.reduced
                delay: (index + 1) * 0.05

                Loader {
                    anchors.fill: parent
                    sourceComponent: ({
                            "keepAwake": keepAwakeCard,
                            "scan": scanCard,
                            "cleaning": cleaningCard,
                            "trash": trashRow,
                            "system": systemTiles
                        })[row.modelData]
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }

    Component {
        id: keepAwakeCard
        IslandKeepAwakeCard {
            sources: openView.sources
            reduced: openView.reduced
        }
    }
    Component {
        id: scanCard
        IslandScanCard {
            sources: openView.sources
            reduced: openView.reduced
        }
    }
    Component {
        id: cleaningCard
        IslandCleaningCard {
            sources: openView.sources
            reduced: openView.reduced
        }
    }
    Component {
        id: trashRow
        IslandTrashRow {
            sources: openView.sources
            reduced: openView.reduced
        }
    }
    Component {
        id: systemTiles
        IslandSystemTiles {
            sources: openView.sources
            reduced: openView.reduced
        }
    }
}

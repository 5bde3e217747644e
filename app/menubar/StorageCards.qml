// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Layouts

// The start-up disk card, and the speed-test card where the test can run.
ColumnLayout {
    id: cards

    required property MenuBarView view
    readonly property var disk: view.disk

    spacing: Metrics.space10

    MenuCard {
        visible: cards.disk.freeText !== undefined
        Layout.fillWidth: true

        ColumnLayout {
            objectName: "menuBar.disk"
            width: parent.width
            spacing: Metrics.space10

            RowLayout {
                Layout.fillWidth: true
                spacing: Metrics.space10
                MenuSymbol { name: "internaldrive"; tint: cards.disk.low ? Palette.warning : Palette.cyan; size: 28 }
                SectionTitle { text: qsTr("Festplatte") }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                Text {
                    objectName: "menuBar.disk.free"
                    text: cards.disk.freeText ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.title2
                    font.bold: true
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 14
                    color: cards.disk.low ? Palette.warning : Palette.text
                }
            }
            MenuMeter {
                Layout.fillWidth: true
                fraction: cards.disk.usedFraction ?? 0
                warns: cards.disk.low === true
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: cards.disk.totalText ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.caption
                    color: Palette.secondaryText
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "menuBar.disk.low"
                    visible: cards.disk.low === true
                    text: qsTr("Weniger als %1 % frei").arg(10)
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.caption
                    color: Palette.warning
                }
            }
        }
    }
    MenuCard {
        visible: cards.view.speedAvailable
        Layout.fillWidth: true
        SpeedSection { width: parent.width; view: cards.view }
    }
}

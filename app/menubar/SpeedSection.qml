// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The internet speed test: start, progress, and the measured rates with a sentence on what the
// connection is good for.
ColumnLayout {
    id: section

    required property MenuBarView view
    readonly property var speed: view.speed

    objectName: "menuBar.speedTest"
    spacing: Metrics.space12

    RowLayout {
        Layout.fillWidth: true
        spacing: Metrics.space10
        MenuSymbol { name: "speedometer"; tint: Palette.magenta; size: 28 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space1
            SectionTitle { text: qsTr("Internetgeschwindigkeit") }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: section.speed.state === "idle" ? qsTr("Sendet etwa 15 Sekunden lang Testdaten an Apple.")
                    : section.speed.state === "running" ? qsTr("Wird gemessen ...") : ""
                textFormat: Text.PlainText
                font.pixelSize: Metrics.caption
                color: Palette.secondaryText
                wrapMode: Text.Wrap
            }
        }
        PrimaryActionStyle {
            visible: section.speed.state === "idle"
            compact: true
            text: qsTr("Testen")
            onClicked: section.view.startSpeedTest()
        }
        QuietActionStyle {
            visible: section.speed.state !== "idle"
            text: section.speed.state === "running" ? qsTr("Abbrechen") : qsTr("Erneut testen")
            onClicked: section.speed.state === "running" ? section.view.cancelSpeedTest() : section.view.startSpeedTest()
        }
    }
    ProgressBar {
        visible: section.speed.state === "running"
        Layout.fillWidth: true
        indeterminate: true
        palette.dark: Palette.violet
    }
    RowLayout {
        visible: section.speed.state === "done"
        Layout.fillWidth: true
        spacing: Metrics.space6
        Repeater {
            model: [
                { "title": qsTr("Download"), "value": section.speed.download, "symbol": "arrow.down", "tint": Palette.cyan },
                { "title": qsTr("Upload"), "value": section.speed.upload, "symbol": "arrow.up", "tint": Palette.softViolet },
                { "title": qsTr("Antwortzeit"), "value": section.speed.latency, "symbol": "timer", "tint": Palette.magenta }
            ].filter(tile => tile.value !== undefined)
            delegate: Rectangle {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: tileColumn.implicitHeight + 14
                radius: Metrics.radius9
                color: Qt.rgba(1, 1, 1, 0.04)
                ColumnLayout {
                    id: tileColumn
                    x: 9
                    y: 7
                    width: parent.width - 18
                    spacing: Metrics.space2
                    RowLayout {
                        spacing: Metrics.space4
                        TintedSymbol { name: modelData.symbol; size: 9; color: modelData.tint }
                        Text {
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Metrics.footnote
                            color: Palette.secondaryText
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.value
                        textFormat: Text.PlainText
                        font.pixelSize: Metrics.lead
                        font.bold: true
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 10
                        color: Palette.text
                    }
                }
            }
        }
    }
    Text {
        visible: section.speed.state === "done" || section.speed.state === "failed"
        Layout.fillWidth: true
        text: section.speed.state === "done" ? section.speed.verdict : (section.speed.message ?? "")
        textFormat: Text.PlainText
        font.pixelSize: Metrics.caption
        color: section.speed.state === "failed" || section.speed.slow ? Palette.warning : Palette.secondaryText
        wrapMode: Text.Wrap
    }
}

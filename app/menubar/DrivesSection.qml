// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The external volumes, each with its free space and an eject button; the question about the other
// volumes of the same disk and the reason of a refused eject below the row.
ColumnLayout {
    id: section

    required property MenuBarView view

    spacing: Metrics.space6

    RowLayout {
        spacing: Metrics.space10
        MenuSymbol { name: "externaldrive"; tint: Palette.cyan; size: 28 }
        SectionTitle { text: qsTr("Laufwerke") }
    }
    Repeater {
        model: section.view.volumes
        delegate: ColumnLayout {
            id: block
            required property var modelData
            objectName: "menuBar.drive." + modelData.name
            Layout.fillWidth: true
            spacing: Metrics.space2

            RowLayout {
                Layout.fillWidth: true
                spacing: Metrics.space8
                TintedSymbol { name: "externaldrive"; size: 16; color: Palette.secondaryText }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        Layout.fillWidth: true
                        text: block.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: Metrics.caption
                        color: Palette.text
                        elide: Text.ElideMiddle
                    }
                    Text {
                        visible: block.modelData.sizeText !== undefined
                        text: block.modelData.sizeText ?? ""
                        textFormat: Text.PlainText
                        font.pixelSize: Metrics.caption
                        color: Palette.secondaryText
                    }
                }
                Spinner {
                    visible: block.modelData.ejecting
                    running: visible
                    size: 16
                }
                MenuRoundButtonStyle {
                    objectName: "menuBar.drive.eject"
                    visible: !block.modelData.ejecting
                    size: 26
                    symbol: "eject.fill"
                    ToolTip.text: qsTr("Auswerfen")
                    Accessible.name: qsTr("%1 auswerfen").arg(block.modelData.name)
                    onClicked: section.view.eject(block.modelData.url)
                }
            }
            ColumnLayout {
                visible: block.modelData.question !== undefined
                Layout.fillWidth: true
                spacing: Metrics.space4
                Text {
                    objectName: "menuBar.drive.question"
                    Layout.fillWidth: true
                    text: block.modelData.question ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: Metrics.caption
                    color: Palette.text
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    QuietActionStyle {
                        objectName: "menuBar.drive.ejectAll"
                        text: qsTr("Alle auswerfen")
                        onClicked: section.view.confirmEject(block.modelData.url)
                    }
                    QuietActionStyle {
                        text: qsTr("Abbrechen")
                        onClicked: section.view.cancelEject(block.modelData.url)
                    }
                }
            }
            Text {
                objectName: "menuBar.drive.problem"
                visible: block.modelData.problem !== undefined
                Layout.fillWidth: true
                text: block.modelData.problem ?? ""
                textFormat: Text.PlainText
                font.pixelSize: Metrics.caption
                color: Theme.attention
                wrapMode: Text.Wrap
            }
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The busiest apps behind the open load tile, at most five, each with its figure and, for an
// ordinary app, a polite quit.
ColumnLayout {
    id: card

    required property MenuBarView view
    readonly property var consumers: view.consumers

    spacing: Metrics.space6

    RowLayout {
        Layout.fillWidth: true
        SectionTitle { text: card.consumers.title ?? "" }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "menuBar.consumers.close"
            flat: true
            padding: Metrics.space2
            contentItem: TintedSymbol { name: "xmark"; size: 10; color: Palette.secondaryText }
            background: Item {}
            Accessible.name: qsTr("Liste schließen")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Liste schließen")
            onClicked: card.view.expanded = ""
        }
    }
    Text {
        objectName: "menuBar.consumers.note"
        visible: text !== ""
        text: card.consumers.note ?? ""
        textFormat: Text.PlainText
        font.pixelSize: Metrics.caption
        color: Palette.secondaryText
    }
    Repeater {
        model: card.consumers.rows ?? []
        delegate: RowLayout {
            required property var modelData
            objectName: "menuBar.consumer." + modelData.name
            Layout.fillWidth: true
            spacing: Metrics.space8
            Image {
                readonly property string file: card.view.icon(modelData.bundle)
                visible: file !== ""
                source: file
                sourceSize: Qt.size(32, 32)
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            TintedSymbol {
                visible: !parent.children[0].visible
                name: "app.generic"
                size: 16
                color: Palette.secondaryText
            }
            Text {
                Layout.fillWidth: true
                Layout.minimumWidth: 4
                text: modelData.name
                textFormat: Text.PlainText
                font.pixelSize: Metrics.caption
                color: Palette.text
                elide: Text.ElideRight
            }
            Text {
                text: modelData.amount
                textFormat: Text.PlainText
                font.pixelSize: Metrics.caption
                color: Palette.secondaryText
            }
            QuietActionStyle {
                visible: modelData.offersQuit
                text: qsTr("Beenden")
                Accessible.name: modelData.name + qsTr(" beenden")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Bittet die App, sich zu beenden, wie im Dock. Sie kann vorher nach dem Sichern fragen.")
                onClicked: card.view.quitApp(modelData.bundle)
            }
        }
    }
}

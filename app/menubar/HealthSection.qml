// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.MenuBar
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The Mac's health in up to five figure tiles, under a header that opens the "Zustand" area, and a
// restart notice after seven days up.
ColumnLayout {
    id: section

    required property MenuBarView view

    objectName: "menuBar.health"
    spacing: Metrics.space10

    Item {
        objectName: "menuBar.health.open"
        Layout.fillWidth: true
        implicitHeight: 28
        RowLayout {
            anchors.fill: parent
            spacing: Metrics.space10
            MenuSymbol { name: "heart.text.square"; tint: Palette.ok; size: 28 }
            SectionTitle { text: qsTr("Zustand") }
            Item { Layout.fillWidth: true }
            TintedSymbol { name: "chevron.forward"; size: 10; color: Palette.secondaryText }
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: section.view.show("health")
            ToolTip.visible: containsMouse
            ToolTip.delay: 600
            ToolTip.text: qsTr("Bereich \"Zustand\" öffnen")
        }
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: Metrics.space6
        rowSpacing: Metrics.space6
        Repeater {
            model: section.view.health.figures
            delegate: Rectangle {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: figureRow.implicitHeight + 14
                radius: Metrics.radius9
                color: Qt.rgba(1, 1, 1, 0.04)
                Accessible.name: modelData.title + ": " + modelData.value
                RowLayout {
                    id: figureRow
                    x: 9
                    y: 7
                    width: parent.width - 18
                    spacing: Metrics.space8
                    TintedSymbol {
                        Layout.preferredWidth: 18
                        name: modelData.symbol
                        size: 12
                        color: modelData.attention ? Palette.warning : Palette.softViolet
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Metrics.space1
                        Text {
                            Layout.fillWidth: true
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: Metrics.footnote
                            color: Palette.secondaryText
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: Metrics.callout
                            font.weight: Font.DemiBold
                            color: modelData.attention ? Palette.warning : Palette.text
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
    MenuNotice {
        objectName: "menuBar.health.restart"
        Layout.fillWidth: true
        visible: section.view.health.restart === true
        symbol: "arrow.clockwise.circle.fill"
        title: qsTr("Neustart empfohlen")
        text: qsTr("Der Mac läuft seit mehr als 7 Tagen.")
    }
}

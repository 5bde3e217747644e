// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// The clean-up card: a spinner while system junk is being cleaned up.
IslandCard {
    id: card

    property var sources
    property bool reduced: false

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Vezod Edav") + ", " + qsTr("Räume auf ...")

    RowLayout {
        anchors.fill: parent
        spacing: Metrics.space12

        Item {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52

            Spinner {
                anchors.centerIn: parent
                size: 22
                tint: Palette.softViolet
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space1

            Text {
                text: qsTr("Vezod Edav")
                font.pixelSize: Metrics.caption
                font.weight: Font.DemiBold
                color: Palette.secondaryText
            }
            Text {
                text: qsTr("Räume auf ...")
                font.pixelSize: Metrics.title2
                font.weight: Font.DemiBold
                color: Palette.text
            }
        }
    }
}

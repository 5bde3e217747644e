// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The brand block at the top of the sidebar: logo, product name and tagline of the theme.
Item {
    id: root

    // The theme in effect; a subtree that sets another one passes it down here.
    property Theme theme: Theme
    // The name takes the colour of its surroundings.
    property color foreground: Palette.text

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 12

    Row {
        id: row
        x: 8
        width: root.width - 16
        spacing: Metrics.space10

        Image {
            objectName: "brandLogo"
            visible: root.theme.hasLogo
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            source: root.theme.logo
            sourceSize: Qt.size(64, 64)
            fillMode: Image.Stretch
            smooth: true
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - (root.theme.hasLogo ? 32 + row.spacing : 0)
            spacing: Metrics.space1

            Text {
                objectName: "brandName"
                width: parent.width
                text: root.theme.name
                textFormat: Text.PlainText
                font.pixelSize: Metrics.lead
                font.weight: Font.DemiBold
                font.letterSpacing: -0.1
                color: root.foreground
                elide: Text.ElideRight
            }

            Text {
                objectName: "brandTagline"
                visible: root.theme.hasBrand
                width: parent.width
                text: root.theme.tagline
                textFormat: Text.PlainText
                font.pixelSize: Metrics.caption
                color: Palette.secondaryText
                // One sentence a line, as the brand writes it; a line too long for the narrow
                // column takes a slightly smaller size rather than being cut.
                wrapMode: Text.NoWrap
                maximumLineCount: 2
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
            }
        }
    }
}

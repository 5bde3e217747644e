import QtQuick
// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import Kestrane.Shell

// Stands in for the screen of an area that has not been built yet: its symbol, its title and one
// sentence on what the screen will do.
Item {
    id: placeholder
    objectName: "areaPlaceholder"

    property string area

    Column {
        anchors.centerIn: parent
        spacing: Kit.Metrics.space14

        AreaSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            source: SidebarAreas.icon(placeholder.area)
            size: 44
            color: Kit.Palette.softViolet
        }
        Text {
            objectName: "areaPlaceholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText
            text: SidebarAreas.title(placeholder.area)
            color: Kit.Palette.text
            font.pixelSize: Kit.Metrics.placeholderTitle
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "areaPlaceholderPurpose"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, placeholder.width - 80, 420)
            text: SidebarAreas.purpose(placeholder.area)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Kit.Palette.secondaryText
            font.pixelSize: Kit.Metrics.lead
        }
    }
}

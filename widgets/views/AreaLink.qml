import Kestrane.Widget
import QtQuick

// Opens the app at an area when clicked; without a link it only shows what it holds.
MouseArea {
    id: link

    property WidgetPanel panel
    property string area
    readonly property string url: panel && panel.links[area] ? panel.links[area] : ""

    enabled: url !== ""
    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    onClicked: panel.open(url)
}

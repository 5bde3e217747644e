// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A small magnifier that shows a file in the file manager.
ToolButton {
    id: root

    property url url

    implicitWidth: 24
    implicitHeight: 24
    padding: Metrics.space4
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Im Finder zeigen")
    Accessible.name: qsTr("Im Finder zeigen")
    contentItem: TintedSymbol {
        name: "magnifyingglass"
        size: 14
        color: root.hovered ? Palette.text : Palette.secondaryText
    }
    background: Item {
        FocusRing {
            control: root
            cornerRadius: Metrics.radius6
        }
    }
    onClicked: {
        if (!FileReveal.reveal(root.url))
            notice.show(root, FileReveal.noFileManagerNotice());
    }

    PlaceNotice {
        id: notice
    }
}

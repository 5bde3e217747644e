// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The menu that selects or deselects a whole list. It only reports; the owner decides what
// selecting and deselecting all mean.
ToolButton {
    id: root

    // The list's name; part of the control's identifier.
    property string list
    // "none", "some" or "all".
    property string selectionState: "none"
    property bool canSelectAll: true

    signal selectAll
    signal deselectAll

    readonly property string stateTitle: selectionState === "all" ? qsTr("Alle") : selectionState === "some" ? qsTr("Einige") : qsTr("Keine")
    readonly property bool selectAllEnabled: selectionState !== "all" && canSelectAll
    readonly property bool deselectAllEnabled: selectionState !== "none"

    objectName: "selection." + list
    text: qsTr("Auswählen: %1").arg(stateTitle)
    font.pixelSize: Metrics.callout
    hoverEnabled: true
    Accessible.name: qsTr("Auswählen")
    Accessible.description: stateTitle
    // The text and the mark of a menu that opens below it.
    contentItem: Row {
        spacing: Metrics.space4

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: root.hovered ? Palette.text : Palette.secondaryText
        }
        TintedSymbol {
            objectName: "selectionMenuMark"
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            size: 9
            color: root.hovered ? Palette.text : Palette.secondaryText
        }
    }
    background: Item {
        FocusRing {
            control: root
            cornerRadius: Metrics.radius6
        }
    }
    onClicked: menu.open()

    FittedMenu {
        id: menu
        y: root.height

        MenuItem {
            objectName: "selectAllItem"
            text: qsTr("Alle auswählen")
            enabled: root.selectAllEnabled
            onTriggered: root.selectAll()
        }
        MenuItem {
            objectName: "deselectAllItem"
            text: qsTr("Alle abwählen")
            enabled: root.deselectAllEnabled
            onTriggered: root.deselectAll()
        }
    }
}

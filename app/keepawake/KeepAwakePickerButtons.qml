// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Abbrechen" and "Starten" under a time picker: at the panel's trailing edge in the menu, after
// the picker's leading edge on the page. Return starts unless starting is disabled.
RowLayout {
    id: root

    property bool inMenu: false
    property bool disabled: false
    signal cancelled
    signal started

    Item {
        visible: root.inMenu
        Layout.fillWidth: true
    }
    QuietActionStyle {
        objectName: "keepAwakePickerCancel"
        text: qsTr("Abbrechen")
        onClicked: root.cancelled()
    }
    PrimaryActionStyle {
        objectName: "keepAwakePickerStart"
        compact: true
        text: qsTr("Starten")
        enabled: !root.disabled
        onClicked: root.started()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible && !root.disabled
        onActivated: root.started()
    }
}

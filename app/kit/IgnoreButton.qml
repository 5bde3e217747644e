// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The one menu entry that puts an item on the ignore list. It only runs `perform`; whether it is
// offered or enabled is the caller's decision.
PlainMenuItem {
    id: root

    // Called without arguments when the entry is chosen (a button's `action` is taken by the
    // toolkit for its own action objects).
    property var perform: null

    text: qsTr("Zur Ignorierliste hinzufügen")
    icon.source: "qrc:/kestrane/symbols/eye.slash.svg"
    icon.width: 14
    icon.height: 14
    icon.color: root.enabled ? Palette.text : Palette.secondaryText
    onTriggered: {
        if (typeof root.perform === "function")
            root.perform();
    }
}

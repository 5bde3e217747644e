// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// The frame of every sheet: centred over its window, which a scrim dims, and holding the
// keyboard: when it opens the focus moves into it, Tab stays inside, Return and Enter ask for the
// sheet's default action and Escape for its cancel action. The sheet's content decides what those
// do (`accepted` and `rejected`); it closes itself through its owner.
Popup {
    id: sheet

    // False where the content draws its own ground (the permission sheets' frame).
    property bool framed: true

    signal accepted
    signal rejected

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    // Escape closes the sheet also where a text that was clicked into holds the key back from the
    // shortcut below; the owner's close handling is then its cancel action.
    closePolicy: Popup.CloseOnEscape

    Overlay.modal: Rectangle {
        objectName: "sheetScrim"
        // Dark enough that the window behind reads as set aside, light enough to keep its place.
        color: Qt.rgba(0, 0, 0, 0.7)
    }

    background: Rectangle {
        color: sheet.framed ? Qt.rgba(0.08, 0.08, 0.12, 1) : "transparent"
        radius: Metrics.radius14
        border.width: sheet.framed ? 1 : 0
        border.color: Palette.glassBorder

        // Return and Enter press the default button, Escape the cancel button, wherever the focus
        // is inside the sheet; a focused button takes Space.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: sheet.opened
            onActivated: sheet.accepted()
        }
        Shortcut {
            sequence: "Escape"
            enabled: sheet.opened
            onActivated: sheet.rejected()
        }
    }

    onOpened: {
        if (sheet.contentItem)
            sheet.contentItem.forceActiveFocus(Qt.PopupFocusReason);
    }
}

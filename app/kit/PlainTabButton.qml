// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A tab whose title is shown as written, never as markup the toolkit's tab would guess.
TabButton {
    id: control

    contentItem: Text {
        objectName: "plainTabText"
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideMiddle
        color: control.checked ? control.palette.windowText : control.palette.brightText
    }
}

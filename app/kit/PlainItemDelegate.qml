// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls

// A list row whose text is shown as written, on one line, cut in the middle where it does not fit
// (the start and the end of a name or a path tell most), never as markup the toolkit's row would
// guess.
ItemDelegate {
    id: control

    contentItem: Text {
        objectName: "plainItemText"
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideMiddle
        maximumLineCount: 1
        color: control.highlighted ? control.palette.highlightedText : control.palette.text
    }
}

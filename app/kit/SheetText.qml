// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick

// A selectable, read-only text of the confirmation sheet. It wraps only between words where it
// can, never hyphenates, is skipped by Tab, and leaves Return and Enter to the sheet's buttons.
TextEdit {
    readOnly: true
    selectByMouse: true
    activeFocusOnTab: false
    activeFocusOnPress: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: Palette.text
    selectionColor: Palette.violet
    selectedTextColor: Palette.text
    font.pixelSize: Metrics.body
}

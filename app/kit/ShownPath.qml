// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A path on one line, shown as written: cut in the middle to the item's width, then each of its names
// set apart, so that a name with a right-to-left override turns only itself around and not the rest of
// the path. The cut comes first: made later it could fall between a name's isolation and its end.
Text {
    id: shown

    property string path

    textFormat: Text.PlainText
    maximumLineCount: 1
    text: IsolatedText.path(width > 0 ? metrics.elidedText : path)

    TextMetrics {
        id: metrics
        font: shown.font
        text: shown.path
        elide: Text.ElideMiddle
        elideWidth: shown.width
    }
}

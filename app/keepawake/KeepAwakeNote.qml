// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// A small explanatory line under the keep-awake settings, wrapped to the row's width.
Text {
    textFormat: Text.PlainText
    color: Palette.secondaryText
    font.pixelSize: Metrics.caption
    wrapMode: Text.Wrap
}

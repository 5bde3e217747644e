// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The small upper-case caption above a group, e.g. the sidebar's area groups.
Text {
    // Already localised by the caller.
    property string title

    text: title
    textFormat: Text.PlainText
    font.pointSize: SystemText.points(Metrics.smallCaption)
    font.weight: Font.DemiBold
    font.letterSpacing: 0.4
    font.capitalization: Font.AllUppercase
    color: Qt.alpha(Palette.text, 0.42)
}

import Kestrane.Kit
import QtQuick

// The title of a panel card.
Text {
    textFormat: Text.PlainText
    font.pixelSize: Metrics.body
    font.weight: Font.DemiBold
    color: Palette.text
}

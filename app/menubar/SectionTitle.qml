import Kestrane.Kit
import QtQuick

// The title of a panel card.
Text {
    textFormat: Text.PlainText
    font.pixelSize: 13
    font.weight: Font.DemiBold
    color: Palette.text
}

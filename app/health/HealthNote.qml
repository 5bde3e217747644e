// The kit comes first: QtQuick has a Palette type of its own that would hide the kit's.
import Kestrane.Kit
import QtQuick

// An explanatory line of the health page: caption size, secondary colour, wrapped over as many
// lines as it needs.
Text {
    objectName: "healthNote"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Palette.secondaryText
    font.pixelSize: Metrics.caption
    topPadding: Metrics.space4
    bottomPadding: Metrics.space4
}

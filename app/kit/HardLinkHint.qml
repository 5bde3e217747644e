// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The caption under a file whose storage other names of the same file share.
Text {
    objectName: "hardLinkHint"
    text: qsTr("Hardlink, teilt den Speicher")
    textFormat: Text.PlainText
    color: Palette.secondaryText
    font.pixelSize: Metrics.caption
    maximumLineCount: 1
    elide: Text.ElideRight
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// The caption under a file whose blocks a clone shares.
Text {
    objectName: "cloneHint"
    text: qsTr("APFS-Klon, teilt den Speicher")
    textFormat: Text.PlainText
    color: Palette.secondaryText
    font.pixelSize: Metrics.caption
    maximumLineCount: 1
    elide: Text.ElideRight
}

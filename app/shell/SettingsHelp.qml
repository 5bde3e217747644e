// Qualified: QtQuick has a Palette type of its own.
import Kestrane.Kit as Kit
import QtQuick
import QtQuick.Layouts

// The help text under a setting: smaller, secondary, wrapping over as many lines as it needs.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    color: Kit.Palette.secondaryText
    font.pixelSize: Kit.Metrics.callout
    wrapMode: Text.Wrap
}

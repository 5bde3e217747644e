// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import Qt5Compat.GraphicalEffects as Effects

// A title of the overview, filled with the headline gradient. A title keeps its size and wraps
// between words; only the size headline (`shrinks`) stays on one line and shrinks to at most half.
Item {
    id: root

    property string text
    property real pixelSize: Metrics.overviewTitle
    property real tracking: -0.6
    property bool shrinks: false

    implicitWidth: label.implicitWidth
    implicitHeight: root.shrinks ? label.implicitHeight : label.height

    Text {
        id: label
        objectName: "titleText"
        width: root.width
        text: root.text
        textFormat: Text.PlainText
        color: Palette.text
        font.pixelSize: root.pixelSize
        font.weight: Font.DemiBold
        font.letterSpacing: root.tracking
        fontSizeMode: root.shrinks ? Text.HorizontalFit : Text.FixedSize
        minimumPixelSize: Math.ceil(root.pixelSize / 2)
        wrapMode: root.shrinks ? Text.NoWrap : Text.WordWrap
        maximumLineCount: root.shrinks ? 1 : 3
        // Qt's software renderer runs no shader effects: there the title is drawn in the text colour.
        visible: GraphicsInfo.api === GraphicsInfo.Software
    }

    Effects.LinearGradient {
        visible: !label.visible
        anchors.fill: label
        source: label
        start: Qt.point(0, 0)
        end: Qt.point(Math.min(label.contentWidth, label.width), 0)
        gradient: Gradient {
            GradientStop { position: 0; color: Palette.headlineStops[0] }
            GradientStop { position: 1 / 3; color: Palette.headlineStops[1] }
            GradientStop { position: 2 / 3; color: Palette.headlineStops[2] }
            GradientStop { position: 1; color: Palette.headlineStops[3] }
        }
    }
}

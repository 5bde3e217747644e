// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick

// An 8-point bar across the width it is given, showing a share from 0 to 1 in the brand gradient
// (or the warning colour) with a soft glow. The bar is never narrower than its own height.
Item {
    id: meter

    property real fraction: 0
    property bool warns: false
    readonly property real shown: Math.max(0, Math.min(1, isNaN(fraction) ? 0 : fraction))

    implicitHeight: 8
    height: 8
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: Metrics.radius4
        color: Qt.rgba(1, 1, 1, 0.08)
    }
    SoftShadow {
        anchors.fill: bar
        source: bar
        radius: Metrics.blur6
        color: Qt.alpha(meter.warns ? Palette.warning : Palette.violet, 0.6)
    }
    Rectangle {
        id: bar
        objectName: "menuMeterBar"
        width: Math.max(8, meter.width * meter.shown)
        height: 8
        radius: Metrics.radius4
        color: Palette.warning
        gradient: meter.warns ? null : brand

        Gradient {
            id: brand
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Palette.cyan }
            GradientStop { position: 0.5; color: Palette.violet }
            GradientStop { position: 1; color: Palette.magenta }
        }
    }
}

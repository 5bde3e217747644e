import QtQuick
import Kestrane.Notch

// A gradient through `colors` (up to three) at even steps, white without any; `closed` ends on the
// first colour again, so a gradient round a circle meets itself. Four fixed stops carry it: stops
// beyond the list repeat its last colour at the end.
Gradient {
    id: gradient

    property var colors: []
    property bool closed: false
    readonly property var list: IslandShapes.gradientColors(gradient.colors, gradient.closed)

    function position(index) {
        return Math.min(index, gradient.list.length - 1) / (gradient.list.length - 1);
    }
    function color(index) {
        return gradient.list[Math.min(index, gradient.list.length - 1)];
    }

    GradientStop {
        position: gradient.position(0)
        color: gradient.color(0)
    }
    GradientStop {
        position: gradient.position(1)
        color: gradient.color(1)
    }
    GradientStop {
        position: gradient.position(2)
        color: gradient.color(2)
    }
    GradientStop {
        position: gradient.position(3)
        color: gradient.color(3)
    }
}

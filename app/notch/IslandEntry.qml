import QtQuick
import Qt5Compat.GraphicalEffects
import Kestrane.Kit
import Kestrane.Notch

// The island's way in for a view: it comes out of a blur, grows from 80 % about its top centre and
// drops 6 points into place while it fades in; with reduced motion it only fades. Put the view inside.
// Qt's software renderer runs no shader effects, and a layer's effect that draws nothing would hide
// the view: there it enters without the blur.
Item {
    id: entry

    property bool reduced: false
    // Seconds before the entry starts.
    property real delay: 0
    // The spring that carries it (response, damping fraction); reduced, a 0.15 s ease-out.
    property real response: 0.4
    property real damping: 0.8
    // 0 entering, 1 in place.
    property real progress: 0
    readonly property real away: Math.max(0, 1 - progress)

    opacity: Math.min(1, progress)
    transform: [
        Scale {
            origin.x: entry.width / 2
            origin.y: 0
            xScale: entry.reduced ? 1 : 1 - 0.2 * entry.away
            yScale: xScale
        },
        Translate {
            y: entry.reduced ? 0 : -6 * entry.away
        }
    ]
    layer.enabled: !reduced && away > 0.01 && GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: FastBlur {
        radius: Metrics.blur10 * entry.away
    }

    NumberAnimation {
        id: appear
        target: entry
        property: "progress"
        from: 0
        to: 1
        duration: IslandSprings.duration(entry.response, entry.damping, entry.reduced)
        easing: IslandSprings.easing(entry.response, entry.damping, entry.reduced)
    }
    Timer {
        id: wait
        interval: entry.delay * 1000
        onTriggered: appear.start()
    }
    Component.onCompleted: {
        if (entry.delay > 0)
            wait.start();
        else
            appear.start();
    }
}

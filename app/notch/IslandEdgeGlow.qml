import QtQuick
import Kestrane.Notch

// The thin coloured line round the resting island: the first segment grows from the top of the
// notch's left side, the second from the top of its right side, each over at most half of the U;
// further segments are not drawn. When a segment's kind or spring key changes, the shares spring to
// their new lengths; a change of share alone jumps. Hidden from assistive tools.
Item {
    id: glow

    // Segments: { kind, share, colors, spring }.
    property var segments: []
    property size notch: Qt.size(200, 32)
    property real corner: 8
    property bool contrast: false

    property real firstShare: 0
    property real secondShare: 0
    property bool springing: false
    property string keys: ""

    width: notch.width
    height: notch.height
    Accessible.ignored: true

    function place() {
        const list = glow.segments || [];
        const next = list.map(s => s.kind + ":" + s.spring).join("|");
        glow.springing = next !== glow.keys && glow.keys !== "";
        glow.keys = next;
        glow.firstShare = list.length > 0 ? list[0].share : 0;
        glow.secondShare = list.length > 1 ? list[1].share : 0;
    }
    onSegmentsChanged: place()
    Component.onCompleted: place()

    Behavior on firstShare {
        enabled: glow.springing
        NumberAnimation {
            duration: IslandSprings.duration(0.6, 1.0)
            easing: IslandSprings.easing(0.6, 1.0)
        }
    }
    Behavior on secondShare {
        enabled: glow.springing
        NumberAnimation {
            duration: IslandSprings.duration(0.6, 1.0)
            easing: IslandSprings.easing(0.6, 1.0)
        }
    }

    IslandEdgeRun {
        objectName: "islandEdgeRun"
        visible: glow.segments.length > 0
        notch: glow.notch
        corner: glow.corner
        contrast: glow.contrast
        colors: glow.segments.length > 0 ? glow.segments[0].colors : []
        from: 0
        to: glow.segments.length > 1 ? 0.5 * glow.firstShare : glow.firstShare
    }
    IslandEdgeRun {
        objectName: "islandEdgeRun"
        visible: glow.segments.length > 1
        notch: glow.notch
        corner: glow.corner
        contrast: glow.contrast
        colors: glow.segments.length > 1 ? glow.segments[1].colors : []
        from: 1 - 0.5 * glow.secondShare
        to: 1
    }
}

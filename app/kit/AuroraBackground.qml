// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes

// The main window's backdrop: three soft pools of light on the window colour that swell and drift
// towards the lower left and back in a 32-second cycle. The render thread runs the drift; it holds
// still under reduced motion and while the window cannot be seen, and its phase follows the wall
// clock, so a drift started again (after a resize or when the window shows again) continues where
// the clock says and every window drifts in step.
Rectangle {
    id: root

    property bool reduceMotion: Motion.reducesMotion
    property bool isWindowVisible: WindowVisibility.isWindowVisible
    readonly property bool moves: !reduceMotion && isWindowVisible
    readonly property bool drifting: drift.running

    // Colour, centre (fractions of the light area, from the top left) and radius (fraction of the
    // light area's width) of each pool, back to front.
    readonly property var lights: [
        { color: Palette.violet, opacity: 0.62, x: 0.74, y: 0.26, radius: 0.238 },
        { color: Palette.magenta, opacity: 0.38, x: 0.92, y: 0.70, radius: 0.196 },
        { color: Palette.cyan, opacity: 0.26, x: 0.52, y: 0.98, radius: 0.238 }
    ]

    // The running drift's stretches: the lead-in from the clock's phase to the next turning point, then
    // halves of the cycle between the two turning values, for ever.
    property int leadDuration: 0
    property real leadFrom: 0
    property real leadTo: 0
    property var leadCurve: [1 / 3, 1 / 3, 2 / 3, 2 / 3, 1, 1]

    color: Palette.window
    clip: true
    Accessible.ignored: true

    onMovesChanged: Qt.callLater(restartDrift)
    onWidthChanged: Qt.callLater(restartDrift)
    onHeightChanged: Qt.callLater(restartDrift)
    Component.onCompleted: Qt.callLater(restartDrift)

    function scaleAt(strength) { return 1 + 0.06 * strength }
    function xAt(strength) { return -0.04 * width * strength }
    function yAt(strength) { return 0.03 * height * strength }

    function restartDrift() {
        drift.stop()
        drifter.scale = 1
        drifter.x = 0
        drifter.y = 0
        if (!moves || width <= 0 || height <= 0)
            return
        const lead = AuroraDrift.leadIn(Motion.phase(AuroraDrift.period))
        leadDuration = lead.duration
        leadFrom = lead.from
        leadTo = lead.to
        leadCurve = lead.curve
        drift.start()
    }

    // The light area is centred on the view and overhangs each edge by a fifth of the view's size,
    // so the drift never uncovers an edge.
    Item {
        id: area
        x: -0.2 * root.width
        y: -0.2 * root.height
        width: 1.4 * root.width
        height: 1.4 * root.height

        Item {
            id: drifter
            objectName: "auroraLights"
            width: area.width
            height: area.height

            Repeater {
                model: root.lights

                Shape {
                    id: pool
                    required property var modelData
                    readonly property real radius: modelData.radius * drifter.width
                    readonly property color tint: Qt.rgba(modelData.color.r, modelData.color.g,
                                                          modelData.color.b, modelData.opacity)
                    x: modelData.x * drifter.width - radius
                    y: modelData.y * drifter.height - radius
                    width: 2 * radius
                    height: 2 * radius
                    visible: radius > 0

                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: RadialGradient {
                            centerX: pool.radius
                            centerY: pool.radius
                            centerRadius: pool.radius
                            focalX: pool.radius
                            focalY: pool.radius
                            GradientStop { position: 0; color: pool.tint }
                            GradientStop { position: 1; color: Qt.rgba(pool.tint.r, pool.tint.g, pool.tint.b, 0) }
                        }
                        startX: 0
                        startY: 0
                        PathLine { x: pool.width; y: 0 }
                        PathLine { x: pool.width; y: pool.height }
                        PathLine { x: 0; y: pool.height }
                        PathLine { x: 0; y: 0 }
                    }
                }
            }
        }
    }

    ParallelAnimation {
        id: drift
        objectName: "auroraDrift"

        SequentialAnimation {
            ScaleAnimator {
                target: drifter
                from: root.scaleAt(root.leadFrom)
                to: root.scaleAt(root.leadTo)
                duration: root.leadDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.leadCurve
            }
            SequentialAnimation {
                loops: Animation.Infinite
                ScaleAnimator {
                    target: drifter
                    from: root.scaleAt(root.leadTo)
                    to: root.scaleAt(1 - root.leadTo)
                    duration: AuroraDrift.period * 500
                    easing.type: Easing.InOutSine
                }
                ScaleAnimator {
                    target: drifter
                    from: root.scaleAt(1 - root.leadTo)
                    to: root.scaleAt(root.leadTo)
                    duration: AuroraDrift.period * 500
                    easing.type: Easing.InOutSine
                }
            }
        }
        SequentialAnimation {
            XAnimator {
                target: drifter
                from: root.xAt(root.leadFrom)
                to: root.xAt(root.leadTo)
                duration: root.leadDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.leadCurve
            }
            SequentialAnimation {
                loops: Animation.Infinite
                XAnimator {
                    target: drifter
                    from: root.xAt(root.leadTo)
                    to: root.xAt(1 - root.leadTo)
                    duration: AuroraDrift.period * 500
                    easing.type: Easing.InOutSine
                }
                XAnimator {
                    target: drifter
                    from: root.xAt(1 - root.leadTo)
                    to: root.xAt(root.leadTo)
                    duration: AuroraDrift.period * 500
                    easing.type: Easing.InOutSine
                }
            }
        }
        SequentialAnimation {
            YAnimator {
                target: drifter
                from: root.yAt(root.leadFrom)
                to: root.yAt(root.leadTo)
                duration: root.leadDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.leadCurve
            }
            SequentialAnimation {
                loops: Animation.Infinite
                YAnimator {
                    target: drifter
                    from: root.yAt(root.leadTo)
                    to: root.yAt(1 - root.leadTo)
                    duration: AuroraDrift.period * 500
                    easing.type: Easing.InOutSine
                }
                YAnimator {
                    target: drifter
                    from: root.yAt(1 - root.leadTo)
                    to: root.yAt(root.leadTo)
                    duration: AuroraDrift.period * 500
                    easing.type: Easing.InOutSine
                }
            }
        }
    }
}

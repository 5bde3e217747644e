// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes

// The main window's backdrop: three soft pools of light on the window colour that swell and drift
// towards the lower left and back in a 32-second cycle. The drift is slow (a few pixels a second at
// most), so rather than a frame on every refresh it is drawn again only once some point of it has
// moved by a pixel; each step reads the clock, so every window drifts in step and a drift that holds
// still and starts again continues where the clock says. It holds still under reduced motion and
// while its window is not the active one or cannot be seen: then nothing redraws at all.
Rectangle {
    id: root

    property bool reduceMotion: Motion.reducesMotion
    property bool isWindowVisible: WindowVisibility.isWindowVisible
    property bool isWindowActive: Window.active
    readonly property bool moves: !reduceMotion && isWindowVisible && isWindowActive
    readonly property bool drifting: drift.running

    // Colour, centre (fractions of the light area, from the top left) and radius (fraction of the
    // light area's width) of each pool, back to front.
    readonly property var lights: [
        { color: Palette.violet, opacity: 0.62, x: 0.74, y: 0.26, radius: 0.238 },
        { color: Palette.magenta, opacity: 0.38, x: 0.92, y: 0.70, radius: 0.196 },
        { color: Palette.cyan, opacity: 0.26, x: 0.52, y: 0.98, radius: 0.238 }
    ]

    // Where the lights are one grid with the window colour, the rectangle itself draws nothing.
    readonly property bool painted: GraphicsInfo.api === GraphicsInfo.Software

    color: painted ? Palette.window : "transparent"
    clip: true
    Accessible.ignored: true

    onWidthChanged: if (drift.running) step()
    onHeightChanged: if (drift.running) step()

    function scaleAt(strength) { return 1 + 0.06 * strength }
    function xAt(strength) { return -0.04 * width * strength }
    function yAt(strength) { return 0.03 * height * strength }

    // Places the lights where the clock says and waits until the drift has moved by a pixel.
    function step() {
        const phase = Motion.phase(AuroraDrift.period)
        const strength = AuroraDrift.ease(phase)
        drifter.scale = scaleAt(strength)
        drifter.x = xAt(strength)
        drifter.y = yAt(strength)
        const moved = AuroraDrift.untilMoved(phase, AuroraDrift.reach(width, height), 1)
        // The step waits for the next tick of the grid the orb's rings step on, so a window showing
        // both draws one frame for the two.
        const wait = Motion.untilStep(moved, Motion.ambientStep)
        // Never faster than a frame; a little late rather than early, so a step is a whole pixel.
        drift.interval = Math.max(16, Math.ceil(wait * 1000) + 1)
    }

    // The lights in this item's coordinates, for a drifter at this scale and offset: its pools lie at
    // fractions of the light area, which overhangs the view by a fifth, and the drifter scales about
    // its centre.
    function placed(scale, dx, dy, areaWidth, areaHeight) {
        return lights.map(light => ({
            x: -0.2 * width + dx + areaWidth / 2 + scale * (light.x - 0.5) * areaWidth,
            y: -0.2 * height + dy + areaHeight / 2 + scale * (light.y - 0.5) * areaHeight,
            radius: scale * light.radius * areaWidth,
            color: Qt.rgba(light.color.r, light.color.g, light.color.b, light.opacity)
        }))
    }

    function rest() {
        drifter.scale = 1
        drifter.x = 0
        drifter.y = 0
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

            // Qt's software renderer paints each pool as a gradient.
            Repeater {
                model: root.painted ? root.lights : []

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
                        // The disc the light reaches, not its square: the corners would only be
                        // filled with nothing.
                        PathAngleArc {
                            centerX: pool.radius
                            centerY: pool.radius
                            radiusX: pool.radius
                            radiusY: pool.radius
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }
            }
        }
    }

    // Where the scene graph draws geometry of its own, window colour and lights are one grid whose
    // corners carry the mixed light: every pixel filled once (the cheapest fill on a CPU rasteriser,
    // which redraws the whole window for every step). The lights are placed as the drifter places the
    // painted pools.
    AuroraField {
        anchors.fill: parent
        visible: !root.painted
        base: Palette.window
        lights: root.painted ? [] : root.placed(drifter.scale, drifter.x, drifter.y, area.width, area.height)
    }

    Timer {
        id: drift
        objectName: "auroraDrift"
        running: root.moves && root.width > 0 && root.height > 0
        repeat: true
        triggeredOnStart: true
        onTriggered: root.step()
        onRunningChanged: if (!running) root.rest()
    }
}

// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes

// A glowing violet sphere with two comet-like rings. The outer ring turns clockwise once in 14
// seconds; the inner ring turns the other way once in 6 seconds, or once in 1.4 seconds while the
// owner is busy. A ring is a thin outline whose light fades in and out along the turn, so turning it
// only slides soft colour along the circle: the rings are turned in steps, each moving the light by a
// colour change too small to see, rather than on every refresh (see stepsPerTurn). Each step reads
// the clock, so a restart continues in phase and every orb turns in step. The rings stand still under
// reduced motion and while the window is not the active one or cannot be seen.
// Qt 6.4's software renderer draws a layer at the wrong place and cut to the wrong size on a screen
// whose pixels are not points (a scale factor of 1.25, 1.5, 2): there nothing of the orb is drawn into
// a texture first, and every frame draws its shapes.
//     Orb { diameter: 200; isBusy: model.isScanning }
Item {
    id: orb

    property bool isBusy: false
    property real diameter: 200
    property bool reduceMotion: Motion.reducesMotion
    property bool isWindowVisible: WindowVisibility.isWindowVisible
    property bool isWindowActive: Window.active
    readonly property bool turns: !reduceMotion && isWindowVisible && isWindowActive
    // Whether the renderer runs shader effects (Qt's software renderer does not).
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software
    // Whether pieces of the orb may be drawn once into a texture (see above).
    readonly property bool layers: shaded || Screen.devicePixelRatio === 1
    // Where the CPU draws the rings' turned textures (Qt's software renderer), each is drawn only over
    // the band that holds its light.
    readonly property bool covered: !shaded && layers
    // The sphere's shadow: how far it spreads around the sphere and how far below it falls.
    readonly property real shadowRadius: 45
    readonly property real shadowDrop: 30
    readonly property real outerPeriod: 14
    readonly property real innerPeriod: isBusy ? 1.4 : 6
    readonly property bool turning: turn.running
    // Along the lit arc a colour channel changes by at most about 4.5 times its full range per turn
    // (cyan fading out over 16 % of the turn, magenta into cyan over 14 %). Turning a ring by 1/144
    // of a turn changes no point of it by more than 1/32 of the range, a step the glow softens
    // further: the inner ring then steps 24 times a second, the outer one rides along.
    readonly property int stepsPerTurn: 144

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.ignored: true

    // Seconds between two steps: idle, the inner ring's 6 seconds over 144 steps, which is the grid
    // the aurora steps on as well, or that grid where it is coarser (a window whose every frame costs
    // the CPU dear); busy, shorter than a frame.
    readonly property real stepSeconds: Math.max(Math.min(outerPeriod, innerPeriod) / stepsPerTurn,
                                                 isBusy ? 0 : Motion.ambientStep)

    // Both rings where the clock says: as if they had turned since the reference date. Idle, the next
    // step waits for a tick of the clock's grid (at least half a step away), so a drift step of the
    // aurora that falls due meanwhile shares its frame; busy, the rings step on every frame.
    function step() {
        outerRing.rotation = Motion.phase(outerPeriod) / outerPeriod * 360
        innerRing.rotation = -Motion.phase(innerPeriod) / innerPeriod * 360
        const wait = stepSeconds * 1000 < 16 ? 0 : Motion.untilStep(stepSeconds / 2, stepSeconds)
        turn.interval = Math.max(16, Math.ceil(wait * 1000) + 1)
    }

    function rest() {
        outerRing.rotation = 0
        innerRing.rotation = 0
    }

    OrbRing {
        id: outerRing
        objectName: "orbOuterRing"
        anchors.centerIn: parent
        ringDiameter: orb.diameter > 0 ? orb.diameter + 20 : 0
        layered: orb.layers
        covered: orb.covered
        opacity: orb.covered ? 0 : 0.35
    }

    BandCover {
        anchors.fill: outerRing
        visible: orb.covered && outerRing.visible
        source: outerRing
        innerRadius: outerRing.lightInside
        outerRadius: outerRing.lightOutside
        opacity: 0.35
    }

    OrbRing {
        id: innerRing
        objectName: "orbInnerRing"
        anchors.centerIn: parent
        ringDiameter: Math.max(0, orb.diameter - 12)
        layered: orb.layers
        covered: orb.covered
        opacity: orb.covered ? 0 : 1
    }

    BandCover {
        anchors.fill: innerRing
        visible: orb.covered && innerRing.visible
        source: innerRing
        innerRadius: innerRing.lightInside
        outerRadius: innerRing.lightOutside
    }

    // The sphere sits 34 points inside the orb's square; its gradients are sized by the orb. Where the
    // renderer runs shaders, the highlight is screened onto the body and the shadow is a blur of both.
    // Qt's software renderer leaves shader effects out: there the highlight is laid over the body and
    // the shadow is a gradient that fades as the blur would, all drawn once into a texture so that the
    // rings' steps above it redraw a picture rather than the gradients.
    Item {
        id: sphereScene
        anchors.centerIn: parent
        width: sphere.width + 2 * orb.shadowRadius
        height: width + 2 * orb.shadowDrop
        layer.enabled: !orb.shaded && orb.layers && sphere.visible

        Item {
            id: sphere
            objectName: "orbSphere"
            anchors.centerIn: parent
            width: Math.max(0, orb.diameter - 68)
            height: width
            visible: width > 0

            Shape {
                id: paintedShadow
                x: -orb.shadowRadius
                y: orb.shadowDrop - orb.shadowRadius
                width: sphere.width + 2 * orb.shadowRadius
                height: width
                visible: !orb.shaded
                antialiasing: true
                // The blurred edge of a disc: full inside, half on the rim, gone two spreads beyond it.
                readonly property real spread: (orb.shadowRadius + 1) / 3.3333
                function at(offset) {
                    return Math.max(0, Math.min(1, (sphere.width / 2 + offset * spread) / (width / 2)))
                }
                function shade(share) {
                    return Qt.rgba(Palette.violet.r, Palette.violet.g, Palette.violet.b, 0.55 * share)
                }
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: RadialGradient {
                        centerX: paintedShadow.width / 2
                        centerY: paintedShadow.height / 2
                        centerRadius: paintedShadow.width / 2
                        focalX: centerX
                        focalY: centerY
                        GradientStop { position: paintedShadow.at(-2); color: paintedShadow.shade(0.98) }
                        GradientStop { position: paintedShadow.at(-1); color: paintedShadow.shade(0.84) }
                        GradientStop { position: paintedShadow.at(0); color: paintedShadow.shade(0.5) }
                        GradientStop { position: paintedShadow.at(1); color: paintedShadow.shade(0.16) }
                        GradientStop { position: paintedShadow.at(2); color: paintedShadow.shade(0.02) }
                        GradientStop { position: 1; color: paintedShadow.shade(0) }
                    }
                    PathAngleArc {
                        centerX: paintedShadow.width / 2
                        centerY: paintedShadow.height / 2
                        radiusX: paintedShadow.width / 2
                        radiusY: paintedShadow.height / 2
                        startAngle: 0
                        sweepAngle: 360
                    }
                }
            }

            Item {
                id: sphereArt
                anchors.fill: parent
                visible: !orb.shaded

                Shape {
                    id: body
                    anchors.fill: parent
                    visible: !orb.shaded
                    antialiasing: !orb.shaded
                    layer.enabled: orb.shaded
                    layer.samples: 4
                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: RadialGradient {
                            centerX: 0.34 * sphere.width
                            centerY: 0.28 * sphere.height
                            centerRadius: 0.42 * orb.diameter
                            focalX: centerX
                            focalY: centerY
                            GradientStop { position: 0; color: "white" }
                            GradientStop { position: 0.06; color: Qt.rgba(239 / 255, 234 / 255, 1, 1) }
                            GradientStop { position: 0.2; color: Qt.rgba(181 / 255, 163 / 255, 1, 1) }
                            GradientStop { position: 0.42; color: Palette.violet }
                            GradientStop { position: 0.64; color: Qt.rgba(66 / 255, 36 / 255, 201 / 255, 1) }
                            GradientStop { position: 0.88; color: Qt.rgba(23 / 255, 11 / 255, 74 / 255, 1) }
                        }
                        PathAngleArc {
                            centerX: sphere.width / 2
                            centerY: sphere.height / 2
                            radiusX: sphere.width / 2
                            radiusY: sphere.height / 2
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }

                Shape {
                    id: glint
                    anchors.fill: parent
                    visible: !orb.shaded
                    antialiasing: !orb.shaded
                    layer.enabled: orb.shaded
                    layer.samples: 4
                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: RadialGradient {
                            centerX: 0.7 * sphere.width
                            centerY: 0.8 * sphere.height
                            centerRadius: 0.2 * orb.diameter
                            focalX: centerX
                            focalY: centerY
                            GradientStop { position: 0; color: Qt.rgba(Palette.magenta.r, Palette.magenta.g, Palette.magenta.b, 0.55) }
                            GradientStop { position: 1; color: Qt.rgba(Palette.magenta.r, Palette.magenta.g, Palette.magenta.b, 0) }
                        }
                        PathAngleArc {
                            centerX: sphere.width / 2
                            centerY: sphere.height / 2
                            radiusX: sphere.width / 2
                            radiusY: sphere.height / 2
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: orb.shaded
                    // The highlight screened onto the body.
                    sourceComponent: ShaderEffect {
                        property var source: body
                        property var foregroundSource: glint
                        fragmentShader: "qrc:/kestrane/shaders/screenblend.frag.qsb"
                    }
                }
            }

            Loader {
                anchors.fill: sphereArt
                active: orb.shaded
                sourceComponent: SoftShadow {
                    source: sphereArt
                    color: Qt.rgba(Palette.violet.r, Palette.violet.g, Palette.violet.b, 0.55)
                    radius: orb.shadowRadius
                    verticalOffset: orb.shadowDrop
                    cached: true
                }
            }
        }
    }

    // One timer for both rings, at the pace of the faster one, so their steps share a frame; each step
    // sets the wait for the next.
    Timer {
        id: turn
        objectName: "orbTurn"
        running: orb.turns && orb.diameter > 0
        repeat: true
        triggeredOnStart: true
        onTriggered: orb.step()
        onRunningChanged: if (!running) orb.rest()
    }
}

// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick

// One comet-like ring of the orb: a thin outline lit from 8 % to 76 % of the turn (violet, magenta,
// cyan, fading in and out) with a soft violet glow. It is drawn once into a texture with room for the
// glow around it, so a step of its turn redraws a rotated texture and nothing else. The glow is a
// blur where the renderer runs shaders; Qt's software renderer leaves shader effects out, so there it
// is a few wider bands of fading light under the outline.
Item {
    id: ring

    property real ringDiameter: 0
    // Drawn once into a texture; without, every frame draws the ring's shapes.
    property bool layered: true
    // Whether a BandCover draws the ring's texture in its place.
    property bool covered: false
    readonly property real lineWidth: 2.5
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software
    // Room around the outline for the glow: the blur's reach, or the widest band's 6 points, its
    // antialiased edge and a clear texel for the rotated texture's smoothing to meet at the border.
    // Every step of a turn draws the whole square texture, so room that holds no light costs on every
    // frame where the CPU draws them.
    readonly property real glowRoom: shaded ? 20 : 8
    // The distances from the centre between which the bands' light lies, antialiased edges included.
    readonly property real lightInside: ringDiameter / 2 - lineWidth - 7
    readonly property real lightOutside: ringDiameter / 2 + 7

    width: ringDiameter + 2 * glowRoom
    height: width
    visible: ringDiameter > 0
    layer.enabled: visible && layered
    layer.smooth: true
    // Drawn by a BandCover in its place, which takes the texture upright.
    layer.textureMirroring: covered ? ShaderEffectSource.NoMirroring : ShaderEffectSource.MirrorVertically

    Loader {
        anchors.fill: parent
        sourceComponent: ring.shaded ? blurredGlow : bandedGlow
    }

    Component {
        id: blurredGlow

        Item {
            OrbRingBand {
                id: outline
                x: ring.glowRoom
                y: ring.glowRoom
                width: ring.ringDiameter
                height: ring.ringDiameter
                innerRadius: outerRadius - ring.lineWidth
                visible: false
                layer.enabled: true
                layer.samples: 4
            }

            SoftShadow {
                anchors.fill: outline
                source: outline
                radius: Metrics.blur6
                color: Qt.rgba(Palette.softViolet.r, Palette.softViolet.g, Palette.softViolet.b, 0.8)
                cached: true
            }
        }
    }

    Component {
        id: bandedGlow

        Item {
            // Bands 2, 4 and 6 pixels wider than the outline on each side; where they overlap the light
            // adds up, falling off away from the outline about as the blur does.
            Repeater {
                model: [0.06, 0.1, 0.16]

                OrbRingBand {
                    required property real modelData
                    required property int index
                    readonly property real spread: 2 * (3 - index)
                    anchors.fill: parent
                    outerRadius: ring.ringDiameter / 2 + spread
                    innerRadius: ring.ringDiameter / 2 - ring.lineWidth - spread
                    strength: 0.8 * modelData
                    glow: true
                    antialiasing: true
                }
            }

            OrbRingBand {
                anchors.fill: parent
                outerRadius: ring.ringDiameter / 2
                innerRadius: outerRadius - ring.lineWidth
                antialiasing: true
            }
        }
    }
}

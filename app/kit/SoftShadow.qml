import QtQuick

// A soft shadow of an item, drawn with the item on top of it: the source's alpha blurred (a Gaussian of
// `radius` whole pixels each way, deviation (radius + 1) / 3.3333) in `color`, moved by the offsets, with room
// around the source so the blur is not cut off. Fill the source with it, as in
//     SoftShadow { anchors.fill: pill; source: pill; radius: 15; verticalOffset: 8; color: … }
// Its shaders are baked when the app is built, so a window showing it neither bakes shaders nor opens
// an OpenGL context of its own. Qt's software renderer runs no shaders: there it draws nothing and
// makes nothing.
Item {
    id: shadow

    property Item source
    property real radius: 0
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0
    // Blurred once and kept until the source changes, not again on every frame the window draws.
    property bool cached: false
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    Loader {
        active: shadow.shaded && shadow.source !== null
        sourceComponent: blurred
    }

    Component {
        id: blurred

        Item {
            readonly property int room: Math.floor(shadow.radius)
            readonly property real paddedWidth: shadow.width + 2 * room
            readonly property real paddedHeight: shadow.height + 2 * room
            // A layer (an effect's source) is read as it is; any other item through a texture of its
            // own, which leaves the item itself on the screen as its owner placed it.
            readonly property bool isTexture: shadow.source.sourceItem !== undefined
            readonly property Item texture: isTexture ? shadow.source : wrapped

            ShaderEffectSource {
                id: wrapped
                sourceItem: parent.isTexture ? null : shadow.source
                hideSource: false
                smooth: true
                visible: false
            }

            // Across, over the source with room on every side; a layer, for the pass down to read.
            ShaderEffect {
                id: across
                width: parent.paddedWidth
                height: parent.paddedHeight
                property var source: parent.texture
                property var dirstep: Qt.vector2d(1 / Math.max(1, width), 0)
                property color color: "white"
                property var window: Qt.vector4d(-parent.room / Math.max(1, shadow.width),
                                                 -parent.room / Math.max(1, shadow.height),
                                                 width / Math.max(1, shadow.width),
                                                 height / Math.max(1, shadow.height))
                property real deviation: (shadow.radius + 1) / 3.3333
                property real kernelRadius: parent.room
                fragmentShader: "qrc:/kestrane/shaders/softshadow.frag.qsb"
                layer.enabled: true
                layer.smooth: true
                visible: false
                blending: false
            }

            ShaderEffect {
                id: down
                x: -parent.room + Math.round(shadow.horizontalOffset)
                y: -parent.room + Math.round(shadow.verticalOffset)
                width: parent.paddedWidth
                height: parent.paddedHeight
                property var source: across
                property var dirstep: Qt.vector2d(0, 1 / Math.max(1, height))
                property color color: shadow.color
                property var window: Qt.vector4d(0, 0, 1, 1)
                property real deviation: across.deviation
                property real kernelRadius: parent.room
                fragmentShader: "qrc:/kestrane/shaders/softshadow.frag.qsb"
            }

            // Cached, the blur is drawn into a texture of its own and shown from there while nothing
            // in it changes.
            ShaderEffectSource {
                anchors.fill: down
                visible: shadow.cached
                sourceItem: shadow.cached ? down : null
                hideSource: visible
                smooth: true
            }

            // The source itself on top, where its owner placed it.
            ShaderEffect {
                width: shadow.width
                height: shadow.height
                property var source: parent.texture
            }
        }
    }
}

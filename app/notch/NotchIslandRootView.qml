// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Kestrane.Notch

// The one view of the island panel: the black island at the stage's geometry of this moment, the view of
// the stage's presentation inside it, the coloured glow round the bare notch, the intro's ring and the
// celebration of a clean-up. It decides reduced motion for every island view and makes the island one
// element for assistive tools, with its own actions. It keeps no state of its own.
Item {
    id: root

    // The island's geometry: notch, width, height, flare, corner, target, content, squashed, casts.
    property var stage
    // The presentation model: presentation.
    property var model
    property var sources
    property bool reduced: Motion.reducesMotion
    property bool contrast: sources && sources.increasesContrast === true

    readonly property string presentation: model && model.presentation ? model.presentation.kind : "rest"
    readonly property var content: stage ? stage.content : undefined
    readonly property string contentKind: content ? content.kind : ""
    // A new alert is a new view; a refreshed peek is the same one.
    readonly property string contentKey: contentKind === "alert" ? "alert:" + content.alert.id : contentKind
    readonly property var edges: sources && sources.edges ? sources.edges : []
    readonly property string celebrated: contentKind === "alert" && content.alert.kind === "cleaned"
                                         && content.alert.freed > 0 && !reduced ? content.alert.id : ""
    readonly property var keepAwake: sources ? sources.keepAwake : null
    // Qt's software renderer runs no shader effects, and an item whose layer effect draws nothing is
    // gone: there the island casts no shadow and its content is cut to the body's rectangle.
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    IslandAccessibility {
        id: element
        objectName: "islandAccessibility"
        anchors.fill: parent
        label: qsTr("Kestrane-Insel")
        // Marks the element as one of the window's accessible items, so the window lists it (with
        // its actions) instead of passing over it to its views.
        Accessible.role: Accessible.Grouping
        Accessible.name: label
        actions: {
            const list = [];
            if (root.presentation === "open")
                list.push(qsTr("Schließen"));
            else if (root.sources && root.sources.opensOnRequest())
                list.push(qsTr("Öffnen"));
            if (root.keepAwake && root.keepAwake.isActive && root.keepAwake.kind === "until")
                list.push(qsTr("Eine Stunde mehr"));
            if (root.keepAwake && root.keepAwake.isActive)
                list.push(qsTr("Wachhalten beenden"));
            return list;
        }
        onTriggered: name => {
            if (name === qsTr("Schließen"))
                root.sources.closeByAccessibility();
            else if (name === qsTr("Öffnen"))
                root.sources.openByAccessibility();
            else if (name === qsTr("Eine Stunde mehr"))
                root.keepAwake.extendBy(60);
            else if (name === qsTr("Wachhalten beenden"))
                root.keepAwake.endByPerson();
        }

        IslandEdgeGlow {
            objectName: "islandEdgeGlow"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0
            notch: root.stage.notch
            corner: 8
            contrast: root.contrast
            segments: root.edges
            opacity: (root.presentation === "rest" || root.presentation === "nudged") && root.contentKind === ""
                     && root.edges.length > 0 ? 1 : 0
            visible: opacity > 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                }
            }
        }
        Loader {
            objectName: "islandIntroRing"
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.contentKind === "intro"
            sourceComponent: IntroRing {
                notch: root.stage.notch
                reduced: root.reduced
            }
        }

        Item {
            id: body
            objectName: "islandBody"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.stage.width
            height: root.stage.height
            transform: Scale {
                origin.x: body.width / 2
                origin.y: 0
                xScale: root.stage.squashed ? 1.04 : 1
                yScale: root.stage.squashed ? 0.94 : 1
            }

            Shape {
                id: island
                anchors.fill: parent
                layer.enabled: root.stage.casts && root.shaded
                layer.effect: SoftShadow {
                    color: Qt.rgba(0, 0, 0, 0.55)
                    radius: Metrics.blur16
                    verticalOffset: 6
                }
                ShapePath {
                    strokeColor: "transparent"
                    fillColor: "black"
                    PathSvg {
                        path: IslandShapes.outline(body.width, body.height, root.stage.flare, root.stage.corner)
                    }
                }
            }
            Shape {
                id: outline
                anchors.fill: parent
                visible: false
                ShapePath {
                    strokeColor: "transparent"
                    fillColor: "white"
                    PathSvg {
                        path: IslandShapes.outline(body.width, body.height, root.stage.flare, root.stage.corner)
                    }
                }
            }
            // The content is laid out at the island's final size, while the outline it is cut to follows
            // the growing body.
            Item {
                objectName: "islandContent"
                anchors.fill: parent
                layer.enabled: root.contentKind !== "" && root.shaded
                clip: !root.shaded
                layer.effect: OpacityMask {
                    maskSource: outline
                }

                Repeater {
                    model: root.contentKey === "" ? [] : [root.contentKey]

                    delegate: Loader {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: root.stage.target.width
                        height: root.stage.target.height
                        sourceComponent: ({
                                "peek": peekView,
                                "alert": alertView,
                                "open": openView,
                                "intro": introView
                            })[root.contentKind] || null
                    }
                }
            }
        }

        Repeater {
            model: root.celebrated === "" ? [] : [root.celebrated]

            delegate: Item {
                objectName: "islandCelebration"
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.stage.target.width
                height: root.stage.target.height

                IslandWave {
                    objectName: "islandWave"
                    anchors.fill: parent
                    flare: root.stage.flare
                    corner: root.stage.corner
                }
                IslandSparkBurst {
                    objectName: "islandSparkBurst"
                    anchors.fill: parent
                    origin: Qt.point(39, root.stage.notch.height + (88 - root.stage.notch.height) / 2)
                }
            }
        }

    }

    Component {
        id: peekView
        IslandPeekView {
            peek: root.content ? root.content.peek : null
            notch: root.stage.notch
            sources: root.sources
            reduced: root.reduced
        }
    }
    Component {
        id: alertView
        IslandAlertView {
            alert: root.content ? root.content.alert : null
            notch: root.stage.notch
            sources: root.sources
            reduced: root.reduced
        }
    }
    Component {
        id: openView
        IslandOpenView {
            notch: root.stage.notch
            sources: root.sources
            reduced: root.reduced
        }
    }
    Component {
        id: introView
        IslandIntroView {
            notch: root.stage.notch
            sources: root.sources
            reduced: root.reduced
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects

// The card that fills a screen before its first scan: orb with the screen's symbol, title,
// explanation and the button that starts the scan, optionally with a quieter second button.
Item {
    id: root

    property string symbol
    property string title
    // Shown as it stands: no markup, no format characters interpreted.
    property string text
    property string buttonTitle
    property bool isDisabled: false
    // The second button; none while empty.
    property string secondaryTitle

    signal triggered
    signal secondaryTriggered

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40 + 40

    Column {
        id: column
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -20
        spacing: 0
        width: Math.min(Math.max(420, implicitContentWidth), root.width - 40)
        readonly property real implicitContentWidth: Math.max(Math.max(titleText.implicitWidth, buttons.implicitWidth), 200)

        Item {
            id: orb
            width: parent.width
            height: 170
            Accessible.ignored: true

            Shape {
                width: 200
                height: 200
                anchors.centerIn: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: 100
                        centerY: 100
                        centerRadius: 100
                        focalX: 100
                        focalY: 100
                        focalRadius: 20
                        GradientStop {
                            position: 0
                            color: Qt.rgba(Palette.violet.r, Palette.violet.g, Palette.violet.b, 0.42)
                        }
                        GradientStop {
                            position: 0.5
                            color: Qt.rgba(Palette.magenta.r, Palette.magenta.g, Palette.magenta.b, 0.1)
                        }
                        GradientStop {
                            position: 1
                            color: "transparent"
                        }
                    }
                    PathAngleArc {
                        centerX: 100
                        centerY: 100
                        radiusX: 100
                        radiusY: 100
                        startAngle: 0
                        sweepAngle: 360
                    }
                }
            }

            Rectangle {
                width: 112
                height: 112
                radius: 56
                anchors.centerIn: parent
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.16)
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Qt.rgba(Palette.softViolet.r, Palette.softViolet.g, Palette.softViolet.b, 0.3)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(Palette.violet.r, Palette.violet.g, Palette.violet.b, 0.12)
                    }
                }
            }

            TintedSymbol {
                id: symbolImage
                anchors.centerIn: parent
                name: root.symbol
                size: 46
                visible: false
            }

            // Qt's software renderer runs no shader effects: there the symbol paints its fade itself.
            TintedImage {
                anchors.fill: symbolImage
                visible: GraphicsInfo.api === GraphicsInfo.Software
                source: visible && root.symbol !== "" ? "qrc:/kestrane/symbols/" + root.symbol + ".svg" : ""
                color: "white"
                endColor: Palette.softViolet
            }

            Effects.LinearGradient {
                visible: GraphicsInfo.api !== GraphicsInfo.Software
                anchors.fill: symbolImage
                source: symbolImage
                start: Qt.point(0, 0)
                end: Qt.point(0, symbolImage.height)
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: "white"
                    }
                    GradientStop {
                        position: 1
                        color: Palette.softViolet
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: titleText.implicitHeight + 8

            Text {
                id: titleText
                objectName: "scanStartTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: root.title
                color: Palette.text
                font.pixelSize: Metrics.largeTitle
                font.weight: Font.DemiBold
                font.letterSpacing: -0.4
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                // Qt's software renderer runs no shader effects: there the title is drawn in the text
                // colour.
                visible: GraphicsInfo.api === GraphicsInfo.Software
            }

            Effects.LinearGradient {
                visible: !titleText.visible
                anchors.fill: titleText
                source: titleText
                // The hidden text it draws is not read out; the drawing carries its words. The
                // card's texts are named for assistive tools, which see no plain text otherwise.
                Accessible.role: Accessible.StaticText
                Accessible.name: titleText.text
                start: Qt.point(0, 0)
                end: Qt.point(titleText.width, 0)
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Palette.headlineStops[0]
                    }
                    GradientStop {
                        position: 1 / 3
                        color: Palette.headlineStops[1]
                    }
                    GradientStop {
                        position: 2 / 3
                        color: Palette.headlineStops[2]
                    }
                    GradientStop {
                        position: 1
                        color: Palette.headlineStops[3]
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: explanation.implicitHeight + 24

            Text {
                id: explanation
                objectName: "scanStartText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, parent.width)
                text: root.text
                Accessible.role: Accessible.StaticText
                Accessible.name: root.text
                textFormat: Text.PlainText
                color: Palette.secondaryText
                font.pixelSize: Metrics.lead
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Item {
            width: parent.width
            height: buttons.implicitHeight

            Row {
                id: buttons
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Metrics.space18

                PrimaryActionStyle {
                    objectName: "scanStartButton"
                    text: root.buttonTitle
                    enabled: !root.isDisabled
                    onClicked: root.triggered()
                }

                QuietActionStyle {
                    objectName: "scanStartSecondaryButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.secondaryTitle.length > 0
                    text: root.secondaryTitle
                    enabled: !root.isDisabled
                    onClicked: root.secondaryTriggered()
                }
            }
        }
    }
}

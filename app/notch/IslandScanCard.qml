// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrane.Notch

// The Vezod Edav card: the run's progress round the symbol of the area under way, the share done (or,
// once system junk is through, the junk found), the step under way, and one chip per area.
IslandCard {
    id: card

    property var sources
    property bool reduced: false
    readonly property real progress: sources && sources.scanProgress !== undefined && sources.scanProgress !== null
                                     ? sources.scanProgress : 0
    readonly property string step: sources && sources.scanStep ? sources.scanStep : ""
    readonly property var found: sources ? sources.junkFound : undefined
    readonly property bool hasFound: found !== undefined && found !== null

    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Vezod Edav") + ", " + headline.text + (stepLine.text === "" ? "" : ", " + stepLine.text)

    RowLayout {
        anchors.fill: parent
        spacing: Metrics.space12

        IslandRing {
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            share: card.progress
            colors: IslandPalette.scan
            lineWidth: 5
            springs: true

            TintedSymbol {
                name: IslandAreas.symbol(card.step === "" ? "vezodEdav" : card.step)
                size: 17
                color: Palette.text
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Metrics.space1

            Text {
                text: qsTr("Vezod Edav")
                font.pixelSize: Metrics.caption
                font.weight: Font.DemiBold
                color: Palette.secondaryText
            }
            Text {
                id: headline
                objectName: "islandScanHeadline"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.hasFound ? qsTr("%1 gefunden").arg(IslandTexts.bytes(card.found))
                                    : LocaleNumbers.percent(card.progress)
                font.pixelSize: Metrics.title2
                font.weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 14
                maximumLineCount: 1
                color: Palette.text
            }
            Text {
                id: stepLine
                objectName: "islandScanStep"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: card.step === "" || !card.sources ? "" : card.sources.stepText(card.step)
                font.pointSize: SystemText.points(Metrics.smallCaption)
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Palette.secondaryText
            }
        }
        Row {
            Layout.leftMargin: Metrics.space4
            spacing: Metrics.space6

            Repeater {
                model: card.sources ? card.sources.scanAreas : []

                delegate: Item {
                    id: chip

                    required property var modelData
                    readonly property string state_: modelData.state

                    width: 26
                    height: 26
                    objectName: "islandScanChip"
                    scale: state_ === "done" ? 1 : 0.92
                    Behavior on scale {
                        NumberAnimation {
                            duration: IslandSprings.duration(0.45, 0.7, card.reduced)
                            easing: IslandSprings.easing(0.45, 0.7, card.reduced)
                        }
                    }
                    PlainToolTip {
                        visible: hover.hovered
                        text: IslandAreas.title(chip.modelData.area)
                    }

                    HoverHandler {
                        id: hover
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: chip.state_ === "done" ? "transparent" : Qt.rgba(1, 1, 1, chip.state_ === "running" ? 0.18 : 0.08)
                        gradient: chip.state_ === "done" ? doneFill : null

                        Gradient {
                            id: doneFill
                            orientation: Gradient.Horizontal
                            GradientStop {
                                position: 0
                                color: IslandPalette.scan[0]
                            }
                            GradientStop {
                                position: 0.5
                                color: IslandPalette.scan[1]
                            }
                            GradientStop {
                                position: 1
                                color: IslandPalette.scan[2]
                            }
                        }
                    }
                    TintedSymbol {
                        id: glyph
                        anchors.centerIn: parent
                        name: chip.state_ === "done" ? "checkmark" : IslandAreas.symbol(chip.modelData.area)
                        size: 10
                        color: chip.state_ === "waiting" ? Palette.secondaryText : "white"

                        IslandPulse {
                            target: glyph
                            running: chip.state_ === "running" && !card.reduced
                        }
                    }
                }
            }
        }
    }
}

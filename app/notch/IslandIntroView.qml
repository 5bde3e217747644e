// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import QtQuick
import QtQuick.Layouts
import Kestrane.Notch

// The island's one offer of itself: the wordmark revealed by a sweeping wand with a burst of sparks,
// three tiles that show what the island does, then "Nein danke" and "Einschalten". With reduced motion
// everything is there at once, without wand or sparks. The answer goes to the sources; the view keeps
// no state about it.
Item {
    id: intro

    property size notch: Qt.size(200, 32)
    property var sources
    property bool reduced: false
    // Tiles show from 2, buttons from 3.
    property int step: 0
    property real sweep: 0
    property bool wandShown: false
    property bool sparks: false

    SequentialAnimation {
        id: play
        PauseAnimation {
            duration: 1200
        }
        ScriptAction {
            script: {
                intro.step = 1;
                intro.wandShown = true;
            }
        }
        ParallelAnimation {
            NumberAnimation {
                target: intro
                property: "sweep"
                to: 1
                duration: 1400
                easing.type: Easing.InOutCubic
            }
            SequentialAnimation {
                PauseAnimation {
                    duration: 1100
                }
                PropertyAction {
                    target: intro
                    property: "sparks"
                    value: true
                }
                PauseAnimation {
                    duration: 300
                }
                PropertyAction {
                    target: intro
                    property: "wandShown"
                    value: false
                }
                PropertyAction {
                    target: intro
                    property: "step"
                    value: 2
                }
                PauseAnimation {
                    duration: 1000
                }
                PropertyAction {
                    target: intro
                    property: "sparks"
                    value: false
                }
                PauseAnimation {
                    duration: 1000
                }
                PropertyAction {
                    target: intro
                    property: "step"
                    value: 3
                }
            }
        }
    }
    Component.onCompleted: {
        if (reduced) {
            sweep = 1;
            step = 3;
        } else {
            play.start();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Metrics.space24
        anchors.rightMargin: Metrics.space24
        spacing: Metrics.space8

        Item {
            Layout.preferredHeight: intro.notch.height - 4
        }
        Item {
            id: wordmark
            objectName: "islandIntroWordmark"
            Layout.fillWidth: true
            Layout.preferredHeight: 26

            Item {
                objectName: "islandIntroReveal"
                width: Math.max(0, intro.sweep * wordmark.width)
                height: parent.height
                clip: true

                Row {
                    x: (wordmark.width - width) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Metrics.space8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: Theme.name + " " + qsTr("an deiner Notch")

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: Theme.hasLogo
                        source: Theme.logo
                        width: 22
                        height: 22
                        sourceSize: Qt.size(44, 44)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: Theme.name
                        font.pixelSize: Metrics.wordmark
                        font.weight: Font.Bold
                        color: Palette.text
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("an deiner Notch")
                        font.pixelSize: Metrics.title3
                        font.weight: Font.Medium
                        color: Palette.secondaryText
                    }
                }
            }
            IslandGradientSymbol {
                objectName: "islandIntroWand"
                visible: intro.wandShown && !intro.reduced
                anchors.verticalCenter: parent.verticalCenter
                x: intro.sweep * wordmark.width - 10
                rotation: intro.sweep * 40 - 20
                name: "wand.and.stars"
                size: 20
                colors: IslandPalette.scan
                horizontal: true
            }
            Loader {
                anchors.fill: parent
                active: intro.sparks
                sourceComponent: IslandSparks {
                    objectName: "islandSparks"
                    origin: Qt.point(0.82 * wordmark.width, 13)
                    colors: IslandPalette.sparks
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            spacing: Metrics.space8

            Repeater {
                // A count, not a list: a new list would make the tiles anew at every step.
                model: intro.step >= 2 ? 3 : 0

                delegate: IntroTile {
                    objectName: "islandIntroTile"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    kind: ["keepAwake", "scan", "system"][index]
                    reduced: intro.reduced
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 28
            spacing: Metrics.space10

            Repeater {
                // "Nein danke" hands false to the sources, "Einschalten" true.
                model: intro.step >= 3 ? 2 : 0

                delegate: IslandEntry {
                    required property int index
                    readonly property bool accepts: index === 1

                    Layout.preferredWidth: button.implicitWidth
                    Layout.preferredHeight: button.implicitHeight
                    reduced: intro.reduced

                    IslandButton {
                        id: button
                        objectName: parent.accepts ? "notchIsland.intro.accept" : "notchIsland.intro.decline"
                        prominent: parent.accepts
                        text: parent.accepts ? qsTr("Einschalten") : qsTr("Nein danke")
                        reduced: intro.reduced
                        onClicked: intro.sources.answerIntro(parent.accepts)
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}

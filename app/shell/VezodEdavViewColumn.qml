// The kit comes first: QtQuick has a Palette type of its own, and the first import wins.
import Kestrane.Kit
import QtQuick

// The overview's left column below the caption: exactly one of the intro, the areas-off notice, the
// finished and nothing-selected texts, or the size headline with its action row.
Column {
    id: root

    // The view state's map.
    property var info: ({})
    property bool cleaning: false
    // Opens the settings window from the areas-off notice.
    property var openSettings: null
    readonly property string shown: info.column || "intro"

    signal scanRequested
    signal cleanRequested
    signal listRequested

    spacing: 0

    // Intro, finished and nothing-selected share a title and a text.
    VezodEdavViewTitle {
        objectName: "columnTitle"
        visible: root.shown === "intro" || root.shown === "finished" || root.shown === "nothingSelected"
        width: root.width
        text: root.info.title || ""
    }

    // Size headline.
    VezodEdavViewTitle {
        objectName: "sizeHeadline"
        visible: root.shown === "headline"
        width: Math.min(implicitWidth, root.width)
        shrinks: true
        pixelSize: Metrics.bigFigure
        tracking: -1
        text: root.info.headline || ""
    }
    // 12 points under whichever title shows.
    Item { width: 1; height: 12; visible: root.shown !== "areasOff" }

    // The settings leave Vezod Edav nothing to check: the hint with the way into the settings.
    SettingsNotice {
        objectName: "areasOffNotice"
        visible: root.shown === "areasOff"
        width: Math.min(360, root.width)
        height: implicitHeight
        text: root.info.text || ""
        openSettings: root.openSettings
    }

    Text {
        objectName: "columnText"
        visible: root.shown !== "headline" && root.shown !== "areasOff"
        width: Math.min(root.shown === "nothingSelected" ? 300 : 320, root.width)
        text: root.info.text || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Metrics.lead
        color: Palette.secondaryText
    }

    ColouredSentence {
        objectName: "headlineSentence"
        visible: root.shown === "headline"
        width: Math.min(300, root.width)
        wrapMode: Text.Wrap
        font.pixelSize: Metrics.lead
        color: Palette.secondaryText
        parts: [{ text: qsTr("können sicher weg. ") },
                { text: qsTr("Erst ansehen, dann entscheiden"), color: String(Palette.text) },
                { text: root.info.sentenceTail || "" }]
    }
    Item { width: 1; height: 22; visible: root.shown !== "finished" && root.shown !== "areasOff" }

    PrimaryActionStyle {
        objectName: "startScan"
        visible: root.shown === "intro" && !root.info.running
        text: qsTr("Scan starten")
        enabled: !!root.info.canScan
        onClicked: root.scanRequested()
    }

    Row {
        spacing: Metrics.space18
        visible: root.shown === "headline" || (root.shown === "nothingSelected" && !!root.info.offersList)

        PrimaryActionStyle {
            objectName: "cleanButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.shown === "headline"
            text: qsTr("Aufräumen")
            enabled: !!root.info.canClean
            busy: root.cleaning
            onClicked: root.cleanRequested()
        }
        AccentLinkButtonStyle {
            objectName: "whatExactly"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Was genau?")
            trailingSymbol: "chevron.forward"
            font.pixelSize: Metrics.body
            onClicked: root.listRequested()
        }
    }
}

// Kestrane.Kit comes first: QtQuick has a Palette type too, and the first import wins.
import Kestrane.Kit
import Kestrane.KeepAwake
import QtQuick
import Kestrane.Notch

// The short peek beside the notch: a symbol left of it, a value right of it, the notch itself empty.
Row {
    id: peekView

    // { kind: "keepAwake" | "scan" | "cleaning", serial }
    property var peek
    property size notch: Qt.size(200, 32)
    property var sources
    property bool reduced: false

    readonly property string kind: peek ? peek.kind : ""
    // No workspace or no progress counts as done.
    readonly property real progress: sources && sources.scanProgress !== undefined && sources.scanProgress !== null
                                     ? sources.scanProgress : 1
    readonly property string step: sources && sources.scanStep ? sources.scanStep : "vezodEdav"

    height: notch.height
    Accessible.role: Accessible.StaticText
    Accessible.name: kind === "keepAwake" ? trailingText.text : kind === "scan" ? LocaleNumbers.percent(progress) : ""

    IslandEntry {
        objectName: "islandPeekLeading"
        width: 36
        height: peekView.notch.height
        reduced: peekView.reduced

        TintedSymbol {
            anchors.centerIn: parent
            visible: peekView.kind === "keepAwake"
            name: "cup.and.heat.waves.fill"
            size: 14
            color: IslandPalette.amber
        }
        IslandRing {
            anchors.centerIn: parent
            visible: peekView.kind === "scan"
            width: 22
            height: 22
            share: peekView.progress
            colors: IslandPalette.scan
            lineWidth: 2.5

            TintedSymbol {
                name: IslandAreas.symbol(peekView.step)
                size: 8.5
                color: Palette.text
            }
        }
        Spinner {
            anchors.centerIn: parent
            visible: peekView.kind === "cleaning"
            running: visible
            size: 14
            tint: Palette.softViolet
        }
    }
    Item {
        width: peekView.notch.width
        height: peekView.notch.height
    }
    IslandEntry {
        objectName: "islandPeekTrailing"
        width: 36
        height: peekView.notch.height
        reduced: peekView.reduced

        Text {
            id: trailingText
            objectName: "islandPeekValue"
            anchors.fill: parent
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pointSize: SystemText.points(Metrics.groupTitle)
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: SystemText.points(8.75)
            maximumLineCount: 1
            color: Palette.text
            textFormat: Text.PlainText
            text: {
                if (peekView.kind === "keepAwake") {
                    const remaining = peekView.sources ? peekView.sources.keepAwake.remaining : -1;
                    return remaining >= 0 ? KeepAwakeText.label(remaining) : "";
                }
                return peekView.kind === "scan" ? LocaleNumbers.percent(peekView.progress) : "";
            }
        }
        TintedSymbol {
            anchors.centerIn: parent
            visible: peekView.kind === "keepAwake" && !trailingText.visible
            name: "infinity"
            size: 13
            color: Palette.text
        }
        TintedSymbol {
            anchors.centerIn: parent
            visible: peekView.kind === "cleaning"
            name: "sparkles"
            size: 13
            color: Palette.softViolet
        }
    }
}
